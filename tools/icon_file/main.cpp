// icon_file OUT.ico: the host's icon, as its window shows it while waiting
// for a viewer, drawn at the sizes the shell asks an installed program for.
#include <array>
#include <cstdio>
#include <fstream>

#include "icon/ico_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_file OUT.ico\n");
    return 2;
  }
  const std::array sizes = {16, 32, 48, 256};
  auto bytes = icon::ICOFile(sizes, icon::State::waiting);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "icon_file: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
