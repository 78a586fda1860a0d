#pragma once
// Owner of one libspng context, and its error codes as text.

#include <spng.h>

#include <memory>
#include <string>

namespace clipfmt {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

inline std::string spngError(int code) { return spng_strerror(code); }

}  // namespace clipfmt
