#include "net/tls_start.h"

#include <openssl/ssl.h>

namespace host {

bool startTLS() { return OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1; }

}  // namespace host
