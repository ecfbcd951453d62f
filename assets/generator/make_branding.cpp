// Makes Talmora's branding pictures from nothing but arithmetic, so anyone can regenerate or
// replace them:
//   make-branding OUT_DIR   writes OUT_DIR/emblem.png (128 × 128, 8-bit RGB) and
//                           OUT_DIR/keyart.webp (1920 × 1080, lossy)
// The key art is "a universe in the making": a starfield, a teal and violet nebula, and the
// lit limb of a planet rising from the lower right. The emblem is a ringed world with a star.
// Deterministic: the same program gives the same pictures.
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Colour {
  double r, g, b;
};
Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour Add(Colour a, Colour b, double k) { return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k}; }
double Clamp(double v) { return std::clamp(v, 0.0, 1.0); }
double Smooth(double e0, double e1, double x) {
  const double t = Clamp((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// A small deterministic hash and value noise.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  return x ^ (x >> 16);
}
double Lattice(int x, int y, uint32_t seed) {
  return Hash(static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ seed) /
         4294967295.0;
}
double Noise(double x, double y, uint32_t seed) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  const double fx = x - xi, fy = y - yi;
  const double u = fx * fx * (3 - 2 * fx), v = fy * fy * (3 - 2 * fy);
  const double a = Lattice(xi, yi, seed), b = Lattice(xi + 1, yi, seed);
  const double c = Lattice(xi, yi + 1, seed), d = Lattice(xi + 1, yi + 1, seed);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}
double Fbm(double x, double y, uint32_t seed) {
  double sum = 0, amplitude = 0.5;
  for (int octave = 0; octave < 6; ++octave) {
    sum += amplitude * Noise(x, y, seed + static_cast<uint32_t>(octave) * 1013);
    x *= 2.03;
    y *= 2.03;
    amplitude *= 0.5;
  }
  return sum;
}

const Colour kSpace{10, 14, 24};
const Colour kTeal{137, 217, 223};
const Colour kViolet{112, 86, 170};
const Colour kDeep{24, 40, 66};

Colour KeyArt(double x, double y, double w, double h) {
  const double nx = x / h, ny = y / h;
  // Space: a little lighter towards the upper right.
  Colour c = Mix(kSpace, kDeep, Clamp(0.55 * nx / (w / h) + 0.35 * (1 - ny)));
  // Nebula: folded noise in two hues along a diagonal band.
  const double band = std::exp(-std::pow((ny - 0.85 + 0.45 * nx) / 0.38, 2));
  const double cloud = Smooth(0.45, 0.95, Fbm(nx * 2.2 + 3.1, ny * 2.2 + 1.7, 7));
  const double wisps = Smooth(0.5, 1.0, Fbm(nx * 5.0, ny * 5.0 + 9.0, 11));
  c = Add(c, kViolet, 0.85 * band * cloud);
  c = Add(c, kTeal, 0.45 * band * cloud * wisps);
  // Stars: sparse bright points with a soft halo, denser where the nebula is.
  const int cell = 6;
  const int cx = static_cast<int>(x) / cell, cy = static_cast<int>(y) / cell;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const uint32_t hsh = Hash(static_cast<uint32_t>((cx + dx) * 92821 + (cy + dy) * 68917));
      const double chance = (hsh & 0xffff) / 65535.0;
      if (chance > 0.035 + 0.05 * band * cloud) continue;
      const double sx = (cx + dx) * cell + ((hsh >> 16) & 0xff) / 255.0 * cell;
      const double sy = (cy + dy) * cell + ((hsh >> 24) & 0xff) / 255.0 * cell;
      const double d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
      const double brightness = 0.35 + 0.65 * Lattice(cx + dx, cy + dy, 99);
      const double size = 0.45 + 1.3 * std::pow(brightness, 4);
      const double glow = brightness * std::exp(-d2 / (size * size));
      c = Add(c, Mix({255, 255, 255}, kTeal, 0.25 * Lattice(cx + dx, cy + dy, 5)), glow);
    }
  }
  // The planet: a large world rising from the lower right, lit from the upper left, with a thin
  // bright atmosphere on its limb.
  const double px = w * 0.84, py = h * 1.42, radius = h * 0.98;
  const double d = std::hypot(x - px, y - py);
  const double edge = d - radius;
  if (edge < 0) {
    const double ux = (x - px) / radius, uy = (y - py) / radius;
    const double light = Clamp(-(ux * 0.75 + uy * 0.66)) * 0.9 + 0.04;
    const double surface = Fbm(ux * 6 + 20, uy * 6, 31);
    Colour ground = Mix({18, 30, 44}, {52, 86, 104}, surface);
    c = Mix(kSpace, ground, Smooth(0, 1, light * 1.2));
    c = Add(c, kTeal, 0.35 * std::exp(edge / 14.0) * light);
  } else {
    const double ux = (x - px) / d, uy = (y - py) / d;
    const double lit = Clamp(-(ux * 0.75 + uy * 0.66) + 0.35);
    c = Add(c, kTeal, 0.65 * std::exp(-edge / 22.0) * lit);
    c = Add(c, {70, 120, 160}, 0.25 * std::exp(-edge / 120.0) * lit);
  }
  return c;
}

Colour Emblem(double x, double y) {
  // Centred on the picture: a dark world, a tilted accent ring around it and a four-pointed star.
  const double cx = 64, cy = 64;
  const double dx = x - cx, dy = y - cy;
  Colour c{12, 17, 24};
  const double world = std::hypot(dx, dy);
  // The ring: an ellipse tilted by 20 degrees, drawn behind and in front of the world.
  const double angle = -20 * M_PI / 180;
  const double rx = dx * std::cos(angle) - dy * std::sin(angle);
  const double ry = dx * std::sin(angle) + dy * std::cos(angle);
  const double ring = std::abs(std::hypot(rx / 54.0, ry / 20.0) - 1.0) * 20.0;
  const double ring_cover = Clamp(1.6 - ring);
  const bool front = ry > 0;
  if (!front) c = Mix(c, kTeal, ring_cover * 0.9);
  if (world < 34) {
    const double light = Clamp(-(dx * 0.6 + dy * 0.7) / 34.0 * 0.8 + 0.45);
    c = Mix({20, 28, 37}, {48, 72, 88}, light);
    c = Mix(c, {20, 28, 37}, Clamp(world - 33));
  }
  if (front) c = Mix(c, kTeal, ring_cover);
  // The star, upper right.
  const double sx = x - 96, sy = y - 30;
  const double star =
      std::max(0.0, 1.0 - (std::abs(sx) * std::abs(sy) * 0.6 + std::hypot(sx, sy) * 0.22));
  c = Mix(c, {238, 250, 252}, Clamp(star * 1.4));
  return c;
}

template <typename Paint>
std::vector<uint8_t> Render(int width, int height, int channels, int samples, Paint paint) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Colour sum{0, 0, 0};
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const Colour c = paint(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
          sum = Add(sum, c, 1.0 / (samples * samples));
        }
      }
      uint8_t* p = out.data() + (static_cast<size_t>(y) * width + x) * channels;
      p[0] = static_cast<uint8_t>(std::clamp(sum.r, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(sum.g, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(sum.b, 0.0, 255.0));
      if (channels == 4) p[3] = 255;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-branding OUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  auto emblem = Render(128, 128, 3, 4, Emblem);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 128;
  png.height = 128;
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, (dir + "/emblem.png").c_str(), 0, emblem.data(), 0, nullptr)) {
    std::fprintf(stderr, "write emblem.png: %s\n", png.message);
    return 1;
  }
  const int w = 1920, h = 1080;
  auto art = Render(w, h, 3, 2, [&](double x, double y) { return KeyArt(x, y, w, h); });
  uint8_t* encoded = nullptr;
  const size_t size = WebPEncodeRGB(art.data(), w, h, w * 3, 82, &encoded);
  FILE* out = std::fopen((dir + "/keyart.webp").c_str(), "wb");
  if (size == 0 || out == nullptr || std::fwrite(encoded, 1, size, out) != size ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "write keyart.webp failed\n");
    return 1;
  }
  WebPFree(encoded);
  return 0;
}
