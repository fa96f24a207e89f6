// keyvane_pictures: draws the README's pictures of the main screens from the virtual PC. Each picture
// is one run of the whole program on a fresh drive C:, stopped at the key wait it shows, and its 80x25
// cells drawn one by one as SVG in the PC's colours: the menu, the command entry, the listing.
//
//   keyvane_pictures FOLDER     writes menu.svg, commands.svg and listing.svg into FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "linux_pc/cp437.h"
#include "linux_pc/frame_encoder.h"
#include "support/scenario.h"

namespace keyvane {
namespace {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

std::string Hex(const Rgb& colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

std::string Colour(int pc_colour) { return Hex(CgaPalette()[static_cast<std::size_t>(pc_colour & 15)]); }

int Foreground(const Cell& cell) { return cell.attribute & 15; }
int Background(const Cell& cell) { return (cell.attribute >> 4) & 7; }
// A cell that shows only its background.
bool Blank(const Cell& cell) { return cell.character == 32 || cell.character == 0 || cell.character == 255; }

// The frame lines of code page 437 that the screens use, drawn as strokes so that they join from
// cell to cell whatever font shows the picture: which of the four arms (up, down, left, right) each
// glyph has, and whether they are double.
struct LineGlyph {
  std::uint8_t code;
  bool up, down, left, right, twin;
};
constexpr LineGlyph kLineGlyphs[] = {
    {179, true, true, false, false, false}, {196, false, false, true, true, false},
    {186, true, true, false, false, true},  {205, false, false, true, true, true},
    {201, false, true, false, true, true},  {187, false, true, true, false, true},
    {200, true, false, false, true, true},  {188, true, false, true, false, true},
};

const LineGlyph* LineGlyphOf(std::uint8_t code) {
  for (const LineGlyph& glyph : kLineGlyphs) {
    if (glyph.code == code) return &glyph;
  }
  return nullptr;
}

// The path of one line glyph in the cell whose top left corner is (x, y). A double line is two
// strokes 2 pixels either side of the middle; at a corner the inner stroke is the shorter one.
std::string LinePath(const LineGlyph& glyph, int x, int y) {
  const int cx = x + kCellWidth / 2;
  const int cy = y + kCellHeight / 2;
  const int right = x + kCellWidth;
  const int bottom = y + kCellHeight;
  std::string path;
  auto segment = [&path](int x1, int y1, int x2, int y2) {
    path += "M" + std::to_string(x1) + " " + std::to_string(y1) + "H" + std::to_string(x2) + "V" + std::to_string(y2);
  };
  if (!glyph.twin) {
    if (glyph.left || glyph.right) segment(glyph.left ? x : cx, cy, glyph.right ? right : cx, cy);
    if (glyph.up || glyph.down) segment(cx, glyph.up ? y : cy, cx, glyph.down ? bottom : cy);
    return path;
  }
  const bool corner = (glyph.up || glyph.down) && (glyph.left || glyph.right);
  if (!corner) {
    for (int offset : {-2, 2}) {
      if (glyph.left) segment(x, cy + offset, right, cy + offset);
      if (glyph.up) segment(cx + offset, y, cx + offset, bottom);
    }
    return path;
  }
  // A corner: each of its two strokes turns from the horizontal arm into the vertical one.
  const int h_end = glyph.left ? x : right;
  const int v_end = glyph.up ? y : bottom;
  const int sx = glyph.left ? 1 : -1;  // towards the horizontal arm's side
  const int sy = glyph.up ? 1 : -1;    // towards the vertical arm's side
  for (int offset : {-2, 2}) {
    const int turn_x = cx + offset * sx;
    const int turn_y = cy + offset * sy;
    path += "M" + std::to_string(h_end) + " " + std::to_string(turn_y) + "H" + std::to_string(turn_x) + "V" +
            std::to_string(v_end);
  }
  return path;
}

void AppendEscaped(std::string& out, char32_t code_point) {
  switch (code_point) {
    case U'&': out += "&amp;"; break;
    case U'<': out += "&lt;"; break;
    case U'>': out += "&gt;"; break;
    default: AppendUtf8(out, code_point);
  }
}

// The frame as SVG: a rectangle for each run of one background on a row, one text element for each
// run of one foreground with every glyph at its own cell, the frame lines as strokes, and the
// cursor as the underline it is on the PC.
std::string FrameSvg(const Frame& frame, const std::string& title) {
  const int width = kColumns * kCellWidth;
  const int height = kRows * kCellHeight;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "\">\n<title>" + title + "</title>\n";
  svg += "<g shape-rendering=\"crispEdges\">\n";
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns;) {
      const int background = Background(frame.at(row, column));
      int end = column;
      while (end <= kColumns && Background(frame.at(row, end)) == background) ++end;
      svg += "<rect x=\"" + std::to_string((column - 1) * kCellWidth) + "\" y=\"" +
             std::to_string((row - 1) * kCellHeight) + "\" width=\"" + std::to_string((end - column) * kCellWidth) +
             "\" height=\"" + std::to_string(kCellHeight) + "\" fill=\"" + Colour(background) + "\"/>\n";
      column = end;
    }
  }
  svg += "</g>\n<g font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"14\" xml:space=\"preserve\">\n";
  std::string lines;
  for (int row = 1; row <= kRows; ++row) {
    const int baseline = (row - 1) * kCellHeight + 12;
    for (int column = 1; column <= kColumns;) {
      const Cell& cell = frame.at(row, column);
      if (Blank(cell) || LineGlyphOf(cell.character)) {
        if (const LineGlyph* glyph = LineGlyphOf(cell.character)) {
          lines += "<path d=\"" + LinePath(*glyph, (column - 1) * kCellWidth, (row - 1) * kCellHeight) +
                   "\" stroke=\"" + Colour(Foreground(cell)) + "\"/>\n";
        }
        ++column;
        continue;
      }
      // A run of one foreground, blanks inside it included, up to a frame line or the row's end.
      const int foreground = Foreground(cell);
      int end = column;
      for (int next = column; next <= kColumns; ++next) {
        const Cell& ahead = frame.at(row, next);
        if (LineGlyphOf(ahead.character)) break;
        if (Blank(ahead)) continue;
        if (Foreground(ahead) != foreground) break;
        end = next + 1;
      }
      std::string xs;
      std::string text;
      for (; column < end; ++column) {
        if (!xs.empty()) xs.push_back(' ');
        xs += std::to_string((column - 1) * kCellWidth);
        AppendEscaped(text, Blank(frame.at(row, column)) ? U' ' : Cp437ToUnicode(frame.at(row, column).character));
      }
      svg += "<text x=\"" + xs + "\" y=\"" + std::to_string(baseline) + "\" fill=\"" + Colour(foreground) + "\">" +
             text + "</text>\n";
    }
  }
  svg +=
      "</g>\n<g fill=\"none\" stroke-width=\"1\" shape-rendering=\"crispEdges\" transform=\"translate(0.5 0.5)\">\n" +
      lines + "</g>\n";
  if (frame.cursor_shown) {
    const Cell& under = frame.at(frame.cursor_row, frame.cursor_column);
    svg += "<rect x=\"" + std::to_string((frame.cursor_column - 1) * kCellWidth) + "\" y=\"" +
           std::to_string((frame.cursor_row - 1) * kCellHeight + 13) + "\" width=\"" + std::to_string(kCellWidth) +
           "\" height=\"2\" fill=\"" + Colour(Foreground(under)) + "\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

// One picture: the store a script leaves, then the keys up to the wait that is shown.
struct Picture {
  const char* file;
  const char* title;
  std::function<void(VirtualDevice&)> store_keys;  // a run of its own that ends by itself; may be empty
  std::function<void(VirtualDevice&)> keys;
};

void AddMacro(VirtualDevice& device, std::initializer_list<const char*> commands, char key, const char* note) {
  device.Type("a");
  for (const char* command : commands) device.Type(command).Type("\r");
  device.Type("\r").Wait(3).Key(support::AltKey(key)).Type(note).Type("\r").Type("s").Wait(30);
}

const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures = {
      {"menu.svg", "Keyvane: the main menu", nullptr, [](VirtualDevice&) {}},
      {"commands.svg", "Keyvane: typing the commands of a macro", nullptr,
       [](VirtualDevice& device) { device.Type("a").Type("cd \\games\r").Type("doom"); }},
      {"listing.svg", "Keyvane: the bound hot keys and their notes",
       [](VirtualDevice& device) {
         AddMacro(device, {"cd \\games", "doom"}, 'D', "Play Doom");
         AddMacro(device, {"dir /w"}, 'W', "Wide listing");
         AddMacro(device, {"cls", "mem /c", "ver"}, 'M', "Memory and version");
         AddMacro(device, {"cd \\", "edit autoexec.bat"}, '1', "Edit AUTOEXEC.BAT");
         device.Type("q");
       },
       [](VirtualDevice& device) { device.Type("v"); }},
  };
  return pictures;
}

// Runs the program to the end of the key script; gives the frame at that wait.
bool FrameAfter(const support::TempDrive& drive, const std::function<void(VirtualDevice&)>& keys, Frame& frame,
                bool expect_end) {
  support::VirtualPc vpc(drive);
  keys(vpc.device);
  const support::RunResult result = support::RunProgram(vpc);
  frame = vpc.frame();
  return result.exited == expect_end && vpc.device.script_done();
}

}  // namespace
}  // namespace keyvane

int main(int argc, char** argv) {
  using namespace keyvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: keyvane_pictures FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  for (const Picture& picture : Pictures()) {
    support::TempDrive drive;
    drive.Write("MACROS.BAT", support::kEmptyLoadScript);
    drive.Write("UNMAC.BAT", support::kEmptyUnloadScript);
    Frame frame;
    if (picture.store_keys && !FrameAfter(drive, picture.store_keys, frame, true)) {
      std::fprintf(stderr, "keyvane_pictures: the store for %s was not made\n", picture.file);
      return 1;
    }
    if (!FrameAfter(drive, picture.keys, frame, false)) {
      std::fprintf(stderr, "keyvane_pictures: the run for %s did not stop at its key wait\n", picture.file);
      return 1;
    }
    std::ofstream out(folder / picture.file, std::ios::binary | std::ios::trunc);
    out << FrameSvg(frame, picture.title);
    out.close();
    if (!out) {
      std::fprintf(stderr, "keyvane_pictures: cannot write %s\n", (folder / picture.file).c_str());
      return 1;
    }
  }
  return 0;
}
