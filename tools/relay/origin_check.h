// Which pages may open a WebSocket on the relay. A browser names the page
// that opens a WebSocket in the Origin header, and sends it whatever the
// page; without a check any web page could make its visitors' browsers
// act as viewers (spreading a scan over many addresses, and showing the
// visitors' addresses in the popups on the PCs). Hosts send no Origin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace relay {

// Whether a WebSocket request may go on. `origin` is the Origin header
// (`present` false: none), `host` the Host header. Without `allowed`
// origins only the relay's own page is let in: the scheme the relay speaks
// and the Host the browser addressed. With them, exactly those (compared
// without regard to letter case), and the Host header is not consulted.
[[nodiscard]] bool originAllowed(bool present, std::string_view origin, std::string_view host, bool tls,
                                 const std::vector<std::string>& allowed);

}  // namespace relay
