/*
 * Writes a Send To shortcut through COM's ShellLink object. COBJMACROS makes the C macros such as
 * IShellLinkW_SetPath available. virellockWriteSendToShortcut() asks for the Send To folder,
 * builds "<folder>\<name>.lnk", initialises COM on the calling thread around the work, and hands
 * the path to saveShellLink(). saveShellLink() creates the link, sets its target and arguments,
 * and saves it through IPersistFile.
 */
#define COBJMACROS

#include "win32_shell_link.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <wchar.h>
#include <windows.h>

// Saves a shell link to target with arguments at path, through COM's IShellLinkW and its
// IPersistFile.
static int saveShellLink(const wchar_t* path, const wchar_t* target, const wchar_t* arguments)
{
    IShellLinkW* link = NULL;
    if (FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW,
                                (void**)&link)))
        return 0;
    // Stays 0 unless every step, including the save, succeeds.
    int saved = 0;
    IPersistFile* file = NULL;
    if (SUCCEEDED(IShellLinkW_SetPath(link, target)) &&
        SUCCEEDED(IShellLinkW_SetArguments(link, arguments)) &&
        SUCCEEDED(IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file))) {
        saved = SUCCEEDED(IPersistFile_Save(file, path, TRUE));
        IPersistFile_Release(file);
    }
    // The link is released on every path once it was created, saved or not.
    IShellLinkW_Release(link);
    return saved;
}

int virellockWriteSendToShortcut(const wchar_t* name, const wchar_t* target,
                                 const wchar_t* arguments)
{
    PWSTR folder = NULL;
    // KF_FLAG_CREATE makes the folder when it is missing.
    if (FAILED(SHGetKnownFolderPath(&FOLDERID_SendTo, KF_FLAG_CREATE, NULL, &folder)))
        return 0;
    static const wchar_t extension[] = L".lnk";
    // Folder, backslash, name, ".lnk" and the terminator: a 40-character folder and "Virellock"
    // need 40 + 1 + 9 + 4 + 1 = 55 characters.
    const size_t length = wcslen(folder) + 1 + wcslen(name) + wcslen(extension) + 1;
    wchar_t* path = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, length * sizeof(wchar_t));
    int written = 0;
    if (path) {
        wcscpy(path, folder);
        wcscat(path, L"\\");
        wcscat(path, name);
        wcscat(path, extension);
        // The calling thread may have COM set up already, in either model; it serves as it is.
        const HRESULT initialised = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
        written = saveShellLink(path, target, arguments);
        // Only a successful CoInitializeEx (S_OK or S_FALSE) is balanced; a thread already in the
        // other model gets RPC_E_CHANGED_MODE and has nothing to undo.
        if (SUCCEEDED(initialised))
            CoUninitialize();
        HeapFree(GetProcessHeap(), 0, path);
    }
    // The folder string from SHGetKnownFolderPath is freed even when the path allocation failed.
    CoTaskMemFree(folder);
    return written;
}
