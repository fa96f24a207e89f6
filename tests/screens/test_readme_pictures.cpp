// The README's pictures: the project's tool draws them from the virtual PC, and the ones in the
// repository are what it draws now (`ninja -C build pictures` draws them afresh).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scenario.h"
#include "support/tmux.h"

namespace keyvane {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ReadmePictures, TheToolDrawsTheScreensAndTheRepositoryHoldsWhatItDraws) {
  support::TempDrive folder;
  const int raw =
      std::system((support::Quoted(KEYVANE_PICTURES_BINARY) + " " + support::Quoted(folder.path().string())).c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  struct Picture {
    const char* file;
    const char* shows;  // a text of the screen, as the SVG holds it
  } pictures[] = {
      {"menu.svg", "A)dd"},
      {"commands.svg", "Type in your Command(s) as you would at the DOS prompt."},
      {"listing.svg", "ALT+D = Play Doom"},
  };
  const std::filesystem::path committed = std::filesystem::path(KEYVANE_SOURCE_DIR) / "doc/pictures";
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(picture.file);
    const std::string svg = ReadAll(folder / picture.file);
    ASSERT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"400\""));
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    EXPECT_NE(svg.find(picture.shows), std::string::npos);
    EXPECT_EQ(svg.find("Keyvane 3.0") != std::string::npos, std::string(picture.file) != "listing.svg");
    // Every element that opens closes; the frame lines are strokes, not glyphs.
    EXPECT_EQ(Count(svg, "<text "), Count(svg, "</text>"));
    EXPECT_EQ(svg.find("\xE2\x95\x90"), std::string::npos);  // no ═ left as text
    EXPECT_EQ(ReadAll(committed / picture.file), svg)
        << "doc/pictures/" << picture.file << " is not what the tool draws now: run `ninja -C build pictures`";
  }
  // The screens' own colours: the banner's blue background and the menu's yellow.
  const std::string menu = ReadAll(folder / "menu.svg");
  EXPECT_NE(menu.find("fill=\"#0000aa\""), std::string::npos);
  EXPECT_NE(menu.find("fill=\"#ffff55\">A)dd    D)elete    V)iew    Q)uit</text>"), std::string::npos);
  // The README shows these three.
  const std::string readme = ReadAll(std::filesystem::path(KEYVANE_SOURCE_DIR) / "README.md");
  for (const Picture& picture : pictures) {
    EXPECT_NE(readme.find(std::string("](doc/pictures/") + picture.file + ")"), std::string::npos) << picture.file;
  }
  // The command entry shows the cursor where the typing goes on.
  EXPECT_NE(ReadAll(folder / "commands.svg").find("height=\"2\""), std::string::npos);
}

}  // namespace
}  // namespace keyvane
