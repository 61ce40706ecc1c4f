// Build-time tool: turns a 32x32 PNG into the program's 4,096-byte RGBA icon block.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_bytes INPUT.png OUTPUT.cpp\n");
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!pixbuf) {
    std::fprintf(stderr, "icon_bytes: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (width != 32 || height != 32 || channels != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    std::fprintf(stderr, "icon_bytes: %s must be a 32x32 RGBA image\n", argv[1]);
    g_object_unref(pixbuf);
    return 1;
  }
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::ofstream out(argv[2]);
  out << "// Generated from icons/32x32.png by tools/icon_bytes. Do not edit.\n"
         "#include \"context/default_icon.hpp\"\n\n"
         "namespace orvanel::context {\n"
         "const unsigned char kDefaultIconRgba[kDefaultIconBytes] = {\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 4; ++x) out << static_cast<int>(pixels[y * stride + x]) << ',';
    out << '\n';
  }
  out << "};\n}  // namespace orvanel::context\n";
  g_object_unref(pixbuf);
  return out.good() ? 0 : 1;
}
