#include <openssl/ssl.h>

#include "net/tls_roots.h"

namespace host {

// Honours SSL_CERT_FILE and SSL_CERT_DIR.
void loadSystemRoots(SSL_CTX* ctx) { SSL_CTX_set_default_verify_paths(ctx); }

}  // namespace host
