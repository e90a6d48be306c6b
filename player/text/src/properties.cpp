// TextField properties by name.
#include "text/properties.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace text {

namespace {

enum class Prop {
    Text,
    HtmlText,
    Html,
    Length,
    TextWidth,
    TextHeight,
    TextColor,
    Background,
    BackgroundColor,
    Border,
    BorderColor,
    MaxChars,
    Multiline,
    WordWrap,
    Password,
    Selectable,
    Type,
    Variable,
    AutoSize,
    EmbedFonts,
    Scroll,
    MaxScroll,
    BottomScroll,
    HScroll,
    MaxHScroll,
};

struct Entry {
    const char* name;
    Prop prop;
    PropertyType type;
};

const Entry kProps[] = {
    {"text", Prop::Text, PropertyType::String},
    {"htmltext", Prop::HtmlText, PropertyType::String},
    {"html", Prop::Html, PropertyType::Bool},
    {"length", Prop::Length, PropertyType::ReadOnly},
    {"textwidth", Prop::TextWidth, PropertyType::ReadOnly},
    {"textheight", Prop::TextHeight, PropertyType::ReadOnly},
    {"textcolor", Prop::TextColor, PropertyType::Number},
    {"background", Prop::Background, PropertyType::Bool},
    {"backgroundcolor", Prop::BackgroundColor, PropertyType::Number},
    {"border", Prop::Border, PropertyType::Bool},
    {"bordercolor", Prop::BorderColor, PropertyType::Number},
    {"maxchars", Prop::MaxChars, PropertyType::NumberOrNull},
    {"multiline", Prop::Multiline, PropertyType::Bool},
    {"wordwrap", Prop::WordWrap, PropertyType::Bool},
    {"password", Prop::Password, PropertyType::Bool},
    {"selectable", Prop::Selectable, PropertyType::Bool},
    {"type", Prop::Type, PropertyType::String},
    {"variable", Prop::Variable, PropertyType::String},
    {"autosize", Prop::AutoSize, PropertyType::BoolOrString},
    {"embedfonts", Prop::EmbedFonts, PropertyType::Bool},
    {"scroll", Prop::Scroll, PropertyType::Number},
    {"maxscroll", Prop::MaxScroll, PropertyType::ReadOnly},
    {"bottomscroll", Prop::BottomScroll, PropertyType::ReadOnly},
    {"hscroll", Prop::HScroll, PropertyType::Number},
    {"maxhscroll", Prop::MaxHScroll, PropertyType::ReadOnly},
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const Entry* find(std::string_view name) {
    std::string l = lower(name);
    for (const Entry& e : kProps)
        if (l == e.name) return &e;
    return nullptr;
}

// Colours as scripts give them: the number taken modulo 2^32 (so -1 is 0xFFFFFFFF), NaN as 0.
uint32_t toUint32(double v) {
    if (!std::isfinite(v)) return 0;
    double m = std::fmod(std::trunc(v), 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

const char* autoSizeName(AutoSize a) {
    switch (a) {
    case AutoSize::Left: return "left";
    case AutoSize::Center: return "center";
    case AutoSize::Right: return "right";
    default: return "none";
    }
}

}  // namespace

std::optional<PropertyType> propertyType(std::string_view name) {
    const Entry* e = find(name);
    if (!e) return std::nullopt;
    return e->type;
}

bool getProperty(const TextField& f, std::string_view name, PropertyValue& out) {
    const Entry* e = find(name);
    if (!e) return false;
    switch (e->prop) {
    case Prop::Text: out = f.text(); break;
    case Prop::HtmlText: out = f.htmlText(); break;
    case Prop::Html: out = f.html(); break;
    case Prop::Length: out = static_cast<double>(f.length()); break;
    case Prop::TextWidth: out = std::round(f.textWidth()); break;
    case Prop::TextHeight: out = std::round(f.textHeight()); break;
    case Prop::TextColor: out = static_cast<double>(f.textColor()); break;
    case Prop::Background: out = f.background(); break;
    case Prop::BackgroundColor: out = static_cast<double>(f.backgroundColor()); break;
    case Prop::Border: out = f.border(); break;
    case Prop::BorderColor: out = static_cast<double>(f.borderColor()); break;
    case Prop::MaxChars:
        if (f.maxChars() > 0)
            out = static_cast<double>(f.maxChars());
        else
            out = Null{};
        break;
    case Prop::Multiline: out = f.multiline(); break;
    case Prop::WordWrap: out = f.wordWrap(); break;
    case Prop::Password: out = f.password(); break;
    case Prop::Selectable: out = f.selectable(); break;
    case Prop::Type: out = std::string(f.editable() ? "input" : "dynamic"); break;
    case Prop::Variable:
        if (f.variable().empty())
            out = Null{};
        else
            out = f.variable();
        break;
    case Prop::AutoSize: out = std::string(autoSizeName(f.autoSize())); break;
    case Prop::EmbedFonts: out = f.embedFonts(); break;
    case Prop::Scroll: out = static_cast<double>(f.scroll()); break;
    case Prop::MaxScroll: out = static_cast<double>(f.maxScroll()); break;
    case Prop::BottomScroll: out = static_cast<double>(f.bottomScroll()); break;
    case Prop::HScroll: out = f.hscroll(); break;
    case Prop::MaxHScroll: out = f.maxHScroll(); break;
    }
    return true;
}

bool setProperty(TextField& f, std::string_view name, const PropertyValue& v) {
    const Entry* e = find(name);
    if (!e) return false;
    const bool* b = std::get_if<bool>(&v);
    const double* d = std::get_if<double>(&v);
    const std::string* s = std::get_if<std::string>(&v);
    switch (e->prop) {
    case Prop::Text:
        if (s) f.setText(*s);
        break;
    case Prop::HtmlText:
        if (s) f.setHtmlText(*s);
        break;
    case Prop::Html:
        if (b) f.setHtml(*b);
        break;
    case Prop::TextColor:
        if (d) f.setTextColor(toUint32(*d));
        break;
    case Prop::Background:
        if (b) f.setBackground(*b);
        break;
    case Prop::BackgroundColor:
        if (d) f.setBackgroundColor(toUint32(*d));
        break;
    case Prop::Border:
        if (b) f.setBorder(*b);
        break;
    case Prop::BorderColor:
        if (d) f.setBorderColor(toUint32(*d));
        break;
    case Prop::MaxChars:
        if (d)
            f.setMaxChars(std::isfinite(*d) && *d > 0 ? static_cast<int>(std::min(*d, 2147483647.0)) : 0);
        else if (std::holds_alternative<Null>(v) || std::holds_alternative<Undefined>(v))
            f.setMaxChars(0);
        break;
    case Prop::Multiline:
        if (b) f.setMultiline(*b);
        break;
    case Prop::WordWrap:
        if (b) f.setWordWrap(*b);
        break;
    case Prop::Password:
        if (b) f.setPassword(*b);
        break;
    case Prop::Selectable:
        if (b) f.setSelectable(*b);
        break;
    case Prop::Type:
        if (s) {
            std::string l = lower(*s);
            if (l == "input")
                f.setEditable(true);
            else if (l == "dynamic")
                f.setEditable(false);
        }
        break;
    case Prop::Variable:
        if (s)
            f.setVariable(*s);
        else if (std::holds_alternative<Null>(v) || std::holds_alternative<Undefined>(v))
            f.setVariable("");
        break;
    case Prop::AutoSize:
        if (b) {
            f.setAutoSize(*b ? AutoSize::Left : AutoSize::None);
        } else if (s) {
            std::string l = lower(*s);
            if (l == "left")
                f.setAutoSize(AutoSize::Left);
            else if (l == "center")
                f.setAutoSize(AutoSize::Center);
            else if (l == "right")
                f.setAutoSize(AutoSize::Right);
            else
                f.setAutoSize(AutoSize::None);
        }
        break;
    case Prop::EmbedFonts:
        if (b) f.setEmbedFonts(*b);
        break;
    case Prop::Scroll:
        if (d && std::isfinite(*d)) f.setScroll(static_cast<int>(std::clamp(*d, -1e9, 1e9)));
        break;
    case Prop::HScroll:
        if (d && std::isfinite(*d)) f.setHScroll(*d);
        break;
    default: break;  // read-only
    }
    return true;
}

}  // namespace text
