// Trusted roots for the relay's certificate: the Windows ROOT store on
// Windows (tls_roots_windows.cpp), OpenSSL's default paths natively.
#pragma once

typedef struct ssl_ctx_st SSL_CTX;

namespace host {

void loadSystemRoots(SSL_CTX* ctx);

}  // namespace host
