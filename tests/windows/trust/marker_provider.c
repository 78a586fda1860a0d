/* Stands in for a module that someone planted for OpenSSL to load: the
 * moment Windows loads it, it leaves an empty file named after itself plus
 * ".loaded", which the tests look for. */
#include <windows.h>

static void leaveMarker(HINSTANCE self) {
  wchar_t path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  lstrcatW(path, L".loaded");
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) leaveMarker(self);
  return TRUE;
}

/* The entry OpenSSL looks up in a provider module; refusing keeps the
 * process going either way. */
__declspec(dllexport) int OSSL_provider_init(const void* handle, const void* in, const void** out, void** context) {
  (void)handle;
  (void)in;
  (void)out;
  (void)context;
  return 0;
}
