// Script bridge: the application calls movie functions and sets movie variables; the movie's FSCommand
// and FlashCall events reach the application's callback, and a FlashCall gets the callback's answer.
#include <cstring>

#include "build_policy.h"
#include "invoke_scan.h"
#include "quorbel_host.h"

using namespace ShockwaveFlashObjects;

namespace {

constexpr std::size_t kRequestBytes = 1024;

}  // namespace

int Quorbel::setCallBack(CallBackFunc function, void* userData) {
    callBack_ = function;
    callBackData_ = userData;
    return callBack_ ? 1 : 0;
}

const char* Quorbel::callFunction(const char* name, const char* argument) {
    // The request is made before the last reply goes: the caller may pass that reply's text back in.
    qbl::Bstr request(live() ? qbl::joinToBstr(CP_ACP, {"<invoke name=\"", name,
                                                        "\" returntype=\"xml\"><arguments><string>", argument,
                                                        "</string></arguments></invoke>"})
                             : nullptr);
    callResponse_.wide.reset();
    callResponse_.narrow.clear();
    if (!request.get()) return callResponse_.narrow.c_str();
    qbl::Bstr reply;
    // A rejected call (no such callable function, or not yet) answers an empty text without a report.
    if (flash_->CallFunction(request.get(), reply.out()) != S_OK || !reply.get())
        return callResponse_.narrow.c_str();

    callResponse_.narrow = qbl::toAnsi(reply.get());
    callResponse_.wide = std::move(reply);
    std::string& text = callResponse_.narrow;
    text.resize(std::strlen(text.c_str()));
    // The value is what lies between the end of the first tag and the start of the last one.
    const std::size_t lastTag = text.rfind('<');
    text.resize(lastTag == std::string::npos ? 0 : lastTag);
    const std::size_t firstTagEnd = text.find('>');
    return text.c_str() + (firstTagEnd == std::string::npos ? text.size() : firstTagEnd + 1);
}

int Quorbel::setVariable(const char* name, const char* value) {
    if (!live()) return 0;
    qbl::Bstr wideName(qbl::joinToBstr(CP_ACP, {name}));
    qbl::Bstr wideValue(qbl::joinToBstr(CP_ACP, {value}));
    if (!wideName.get() || !wideValue.get()) return 0;
    check(flash_->SetVariable(wideName.get(), wideValue.get()), qbl::site::kSetVariable);
    return lastResult_ == S_OK ? 1 : 0;
}

HRESULT Quorbel::Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    switch (member) {
    case DISPID_FSCOMMAND:
    case DISPID_FLASHCALL: {
        Call call(*this);
        try {  // nothing may leave through the control's event interface
            if (member == DISPID_FSCOMMAND)
                onFSCommand(params);
            else
                onFlashCall(params);
        } catch (...) {}
        return S_OK;
    }
    case DISPID_ONREADYSTATECHANGE:
    case DISPID_ONPROGRESS: return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

// A removed host (its destruction waiting for the library to leave it) passes nothing to the application.
void Quorbel::onFSCommand(const DISPPARAMS* params) {
    if (!callBack_ || retired_ || !params || !params->rgvarg || params->cArgs != 2) return;
    const VARIANT& args = params->rgvarg[0];  // arguments arrive last first
    const VARIANT& command = params->rgvarg[1];
    if (command.vt != VT_BSTR || args.vt != VT_BSTR) return;
    char commandText[qbl::kCallTextBytes];
    char argsText[qbl::kCallTextBytes];
    qbl::toCLocale(command.bstrVal, commandText, sizeof commandText);
    qbl::toCLocale(args.bstrVal, argsText, sizeof argsText);
    callBack_(commandText, argsText, callBackData_);
}

void Quorbel::onFlashCall(const DISPPARAMS* params) {
    if (!callBack_ || retired_ || !flash_) return;
    // A malformed event (no string argument) is read as an empty request.
    const OLECHAR* requestText = nullptr;
    if (params && params->rgvarg && params->cArgs >= 1 && params->rgvarg[params->cArgs - 1].vt == VT_BSTR)
        requestText = params->rgvarg[params->cArgs - 1].bstrVal;
    char request[kRequestBytes];
    qbl::toCLocale(requestText, request, sizeof request);
    char name[qbl::kCallTextBytes];
    char argument[qbl::kCallTextBytes];
    qbl::scanInvokeRequest(request, name, argument);

    const char* result = callBack_(name, argument, callBackData_);
    qbl::Bstr answer(qbl::joinToBstr(CP_ACP, {"<string>", result, "</string>"}));
    if (answer.get()) check(flash_->SetReturnValue(answer.get()), qbl::site::kSetReturnValue);
}
