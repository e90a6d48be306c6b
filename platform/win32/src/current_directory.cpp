// The process's current directory. Texts are the bytes the file system holds, unconverted; every byte
// survives a round trip through the ANSI code page, so a path read here and widened with CP_ACP comes
// back unchanged when narrowed with CP_ACP.
#include <windows.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern "C" {

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    if (bufferLength > 0 && !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path(256, '\0');
    while (!getcwd(&path[0], path.size())) {
        if (errno != ERANGE || path.size() > (1u << 20)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        path.resize(path.size() * 2);
    }
    const size_t length = std::strlen(path.c_str());
    // Too small: the size needed, NUL included, and nothing written.
    if (length + 1 > bufferLength) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path.c_str(), length + 1);
    return static_cast<DWORD>(length);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (chdir(path) != 0) {
        SetLastError(errno == ENOENT   ? ERROR_FILE_NOT_FOUND
                     : errno == EACCES ? ERROR_ACCESS_DENIED
                                       : ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
