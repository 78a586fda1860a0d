#include "ui/icons_windows.h"
#include "base/gdi_handles_windows.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "icon/icon.h"
#include "ui/state_line.h"

namespace host {
namespace {

struct iconKey {
  int size;
  connState st;
  auto operator<=>(const iconKey&) const = default;
};

std::mutex cacheLock;
std::map<iconKey, HICON> cache;

// None when the bitmap could not be made (nothing is cached then); otherwise
// the result of CreateIconIndirect, cached even when it failed.
std::optional<HICON> makeIcon(int size, connState state) {
  if (size <= 0) return std::nullopt;
  std::vector<std::uint8_t> pixels = icon::Render(size, iconState(state));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The icon keeps its own copies of both bitmaps.
  bitmapHandle color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color.get() || !bits) return std::nullopt;
  std::memcpy(bits, pixels.data(), std::min(pixels.size(), static_cast<size_t>(size) * size * 4));
  // The mask's content is unused: the colour bitmap's alpha carries transparency.
  bitmapHandle mask(CreateBitmap(size, size, 1, 1, nullptr));
  ICONINFO ii{};
  ii.fIcon = TRUE;
  ii.hbmMask = mask.get();
  ii.hbmColor = color.get();
  return CreateIconIndirect(&ii);
}

}  // namespace

HICON getIcon(int size, connState state) {
  std::lock_guard lock(cacheLock);
  iconKey key{size, state};
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  std::optional<HICON> icon = makeIcon(size, state);
  if (!icon) return nullptr;
  cache.emplace(key, *icon);
  return *icon;
}

void drawIcon(HDC dc, int x, int y, int size, connState state) {
  if (HICON icon = getIcon(size, state)) DrawIconEx(dc, x, y, icon, size, size, 0, nullptr, DI_NORMAL);
}

}  // namespace host
