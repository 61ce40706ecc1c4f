#include "shell/webview/downloads/download_names.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/utf8.hpp"

namespace orvanel::shell::webview {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string kEAcute = "\xC3\xA9";  // "é" in UTF-8

// What no name we create may be or contain, whatever it was made from.
void expect_safe(const std::string& name) {
  SCOPED_TRACE(name);
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), kMaxNameBytes);
  EXPECT_TRUE(support::is_valid_utf8(name));
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(name.find('\\'), std::string::npos);
  EXPECT_NE(name.front(), '.') << "a hidden file";
  EXPECT_NE(name.front(), ' ');
  EXPECT_NE(name.back(), ' ');
  if (!support::is_valid_utf8(name)) return;
  std::vector<char32_t> text;
  for (std::size_t at = 0; at < name.size();) {
    const auto step = support::decode_utf8(name, at);
    text.push_back(step.code_point);
    at += step.length;
  }
  const auto invisible = [](char32_t c) {
    return (c >= 0x200B && c <= 0x200D) || (c >= 0x2060 && c <= 0x2064) || c == 0x00AD || c == 0xFEFF ||
           (c >= 0xE0000 && c <= 0xE0FFF) || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x2800 ||
           (c >= 0xFE00 && c <= 0xFE0F);
  };
  const auto shown = [&](std::size_t i) { return i < text.size() && !invisible(text[i]) && text[i] != ' '; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F)) << "control U+" << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        << "direction mark U+" << std::hex << static_cast<unsigned>(c);
    // A joiner between two shown characters, a variation selector after
    // one, shape them and hide nothing.
    const bool shaping =
        ((c == 0x200C || c == 0x200D) && i > 0 && shown(i - 1) && shown(i + 1)) ||
        ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ? i > 0 && shown(i - 1) : false);
    EXPECT_FALSE(invisible(c) && !shaping) << "shows nothing: U+" << std::hex << static_cast<unsigned>(c);
  }
}

struct NameCase {
  const char* why;
  std::string suggested;
  std::string address;
  std::string expected;
};

const NameCase kNames[] = {
    {"an ordinary name", "report.csv", "http://host/x", "report.csv"},
    {"UTF-8 stays", "caf" + kEAcute + ".txt", "", "caf" + kEAcute + ".txt"},
    {"an ISO-8859-1 header's bytes", "caf\xE9.txt", "", "caf" + kEAcute + ".txt"},
    {"ISO-8859-1 with C1 controls", "a\x85z\x9B.txt", "", "a_z_.txt"},
    {"a C1 control in UTF-8", "a\xC2\x90z.txt", "", "a_z.txt"},
    {"a slash makes no second component", "../../etc/passwd", "", "_.._etc_passwd"},
    {"an absolute path", "/etc/passwd", "", "_etc_passwd"},
    {"backslashes", "C:\\Users\\me\\report.csv", "", "C:_Users_me_report.csv"},
    {"a leading dot would hide it", ".bashrc", "", "bashrc"},
    {"dots and spaces around", "  .. . report.pdf \t ", "", "report.pdf"},
    {"controls inside", "re\tport\n1.pdf", "", "re_port_1.pdf"},
    {"a NUL byte", std::string{"a\0b.txt", 7}, "", "a_b.txt"},
    {"DEL", "a\x7Fz", "", "a_z"},
    {"a right-to-left override hides the type", "invoice\u202Efdp.exe", "", "invoice_fdp.exe"},
    {"isolates", "\u2066x\u2069.txt", "", "_x_.txt"},
    {"direction marks", "\u200Freport\u200E.pdf", "", "_report_.pdf"},
    {"Unicode spaces around", "\u00A0report.pdf\u3000", "", "report.pdf"},
    {"a Hangul filler would look like a bare type", "\u3164.csv", "", "_.csv"},
    {"the other Hangul fillers", "\u115F\u1160\uFFA0x.txt", "", "___x.txt"},
    {"the Braille blank", "\u2800.pdf", "", "_.pdf"},
    {"zero-width space, joiner and non-joiner", "re\u200Bport\u200D\u200C.pdf", "", "re_port__.pdf"},
    {"a soft hyphen", "in\u00ADvoice.pdf", "", "in_voice.pdf"},
    {"word joiner and invisible operators", "a\u2060\u2062\u2064.txt", "", "a___.txt"},
    {"a byte order mark first", "\uFEFFreport.csv", "", "_report.csv"},
    {"tags spell hidden text", "report\U000E0065\U000E0078\U000E0065.csv", "", "report___.csv"},
    {"a variation selector after a character shapes it", "a\uFE0F\U000E0100.txt", "", "a\uFE0F_.txt"},
    {"a variation selector first", "\uFE0F.csv", "", "_.csv"},
    {"an emoji with its presentation", "\u2764\uFE0F.txt", "", "\u2764\uFE0F.txt"},
    {"a non-joiner inside a Persian word", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt", "",
     "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt"},
    {"a joiner inside an emoji family", "\U0001F468\u200D\U0001F469.png", "", "\U0001F468\u200D\U0001F469.png"},
    {"a non-joiner at the edge of a word", "\u200Cx \u200Dy.txt", "", "_x _y.txt"},
    {"a Mongolian vowel separator and a grapheme joiner", "a\u180Eb\u034Fc", "", "a_b_c"},
    {"letters and marks of other scripts stay", "\uBCF4\uACE0\uC11C \u0930\u093F\u092A\u094B\u0930\u094D\u091F.pdf", "",
     "\uBCF4\uACE0\uC11C \u0930\u093F\u092A\u094B\u0930\u094D\u091F.pdf"},
    {"300 ASCII characters", repeated("a", 300), "", repeated("a", 255)},
    {"too long, the extension kept", repeated("a", 300) + ".pdf", "", repeated("a", 251) + ".pdf"},
    {"too long, cut at a character boundary", repeated(kEAcute, 130), "", repeated(kEAcute, 127)},
    {"a cut in the middle of a character moves before it", repeated(kEAcute, 130) + ".pdf", "",
     repeated(kEAcute, 125) + ".pdf"},
    {"a two-part archive extension kept", repeated(kEAcute, 130) + ".tar.gz", "", repeated(kEAcute, 124) + ".tar.gz"},
    {"ISO-8859-1 that becomes too long as UTF-8", repeated("\xE9", 200), "", repeated(kEAcute, 127)},
    {"an overlong 'extension' is not kept", repeated("a", 250) + "." + repeated("b", 20), "",
     repeated("a", 250) + "." + repeated("b", 4)},
    {"the cut leaves no space before the extension", repeated("a", 240) + repeated(" ", 20) + ".pdf", "",
     repeated("a", 240) + ".pdf"},
    {"empty: the address's last segment", "", "http://host/files/report.csv?x=1", "report.csv"},
    {"'.': the address", ".", "http://host/files/report.csv", "report.csv"},
    {"'..': the address", "..", "http://host/files/report.csv", "report.csv"},
    {"'...': the address", "...", "http://host/files/report.csv", "report.csv"},
    {"only spaces: the address", "   ", "http://host/files/report.csv", "report.csv"},
    {"only separators: the address", "//", "http://host/files/report.csv", "report.csv"},
    {"only controls: the address", "\x01\x02", "http://host/files/report.csv", "report.csv"},
    {"only fillers and spaces: the address", "\u3164 \u2800\u200B \uFEFF", "http://host/files/report.csv",
     "report.csv"},
    {"only fillers and dots: the address", ".\u3164.\u115F", "http://host/files/report.csv", "report.csv"},
    {"an address segment of fillers", "\u3164", "http://host/%E3%85%A4", "download"},
    {"a folder-like address: its last non-empty segment", "", "http://host/export/", "export"},
    {"the address percent-decoded", "", "http://host/Invoice%20A.pdf", "Invoice A.pdf"},
    {"an encoded slash in the address", "", "http://host/a%2Fb.txt", "a_b.txt"},
    {"an encoded leading dot in the address", "", "http://host/%2Essh", "ssh"},
    {"ISO-8859-1 in the address", "", "http://host/caf%E9.txt", "caf" + kEAcute + ".txt"},
    {"an address segment of dots", "", "http://host/...", "download"},
    {"no path", "", "http://host/", "download"},
    {"a blob names no file", "", "blob:http://host/3f2a9c1e-0d4b-4c51-9a3e-5f1a2b3c4d5e", "download"},
    {"a data address names no file", "", "data:text/csv;base64,YSxiCg==", "download"},
    {"an address that does not parse", "", "::not a url::", "download"},
    {"no address at all", "", "", "download"},
};

TEST(SafeDownloadName, HostileNamesBecomeOneSafeComponent) {
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.why);
    const std::string name = safe_download_name(c.suggested, c.address);
    EXPECT_EQ(name, c.expected);
    expect_safe(name);
  }
}

TEST(SafeDownloadName, EveryNumberedNameOfASafeNameIsSafe) {
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.why);
    const std::string name = safe_download_name(c.suggested, c.address);
    for (const unsigned n : {1u, 2u, 10u, 9999u}) expect_safe(numbered_name(name, n));
  }
}

TEST(NameExtension, TheLastShortTypeOrATwoPartArchiveType) {
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {
      {"report.csv", ".csv"},
      {"report.final.PDF", ".PDF"},
      {"README", ""},
      {"archive.tar.gz", ".tar.gz"},
      {"archive.TAR.XZ", ".TAR.XZ"},
      {"archive.tar.bz2", ".tar.bz2"},
      {"archive.tar.zst", ".tar.zst"},
      {"archive.tar", ".tar"},
      {"archive.tgz", ".tgz"},
      {"photo.tar.jpg", ".jpg"},
      {"song.mp3", ".mp3"},
      {"v1.2", ""},
      {"Version 2.0", ""},
      {"hidden-looking .bashrc", ".bashrc"},
      {".bashrc", ""},
      {".tar.gz", ".gz"},
      {"ends with a dot.", ""},
      {"a.b c", ""},
      {"backup.csv~", ""},
      {"a.abcdefghijklmnop", ".abcdefghijklmnop"},
      {"a.abcdefghijklmnopq", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name_extension(c.name), c.extension);
  }
}

TEST(NumberedName, GoesBeforeTheExtensionAndStaysWithinTheLimit) {
  const struct {
    std::string name;
    unsigned n;
    std::string expected;
  } cases[] = {
      {"report.csv", 2, "report (2).csv"},
      {"README", 2, "README (2)"},
      {"archive.tar.gz", 2, "archive (2).tar.gz"},
      {"v1.2", 1, "v1.2 (1)"},
      {"report (1).csv", 1, "report (1) (1).csv"},
      {repeated("a", 255), 9999, repeated("a", 248) + " (9999)"},
      {repeated(kEAcute, 125) + ".pdf", 1, repeated(kEAcute, 123) + " (1).pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string name = numbered_name(c.name, c.n);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), kMaxNameBytes);
  }
}

TEST(PdfViewerName, TheDocumentsNameFromThePageOnlyForTheViewersDownloads) {
  const std::string viewer = "blob:webkit-pdfjs-viewer://pdfjs/43a99d32-04e9-4902-8363-4fa1331b6530";
  const struct {
    const char* why;
    std::string download;
    std::string page;
    std::optional<std::string> expected;
  } cases[] = {
      {"the page's file", viewer, "http://127.0.0.1:8123/Invoice%20A.pdf", "Invoice A.pdf"},
      {"the type in capitals stays", viewer, "https://h/report.PDF", "report.PDF"},
      {"a document served by a script", viewer, "https://h/invoices/view?id=7", "view.pdf"},
      {"a folder-like address", viewer, "https://h/invoices/", "invoices.pdf"},
      {"another type gets .pdf after it", viewer, "https://h/report.pdf.exe", "report.pdf.exe.pdf"},
      {"no segment", viewer, "https://h/", std::nullopt},
      {"the viewer's own page", viewer, "webkit-pdfjs-viewer://pdfjs/web/viewer.html", std::nullopt},
      {"a page address that does not parse", viewer, "::", std::nullopt},
      {"an encoded climb out", viewer, "https://h/%2E%2E%2Fsecret", "_secret.pdf"},
      {"an encoded leading dot", viewer, "https://h/%2Ebashrc", "bashrc.pdf"},
      {"only dots", viewer, "https://h/...", std::nullopt},
      {"too long: shortened, .pdf kept", viewer, "https://h/" + repeated("a", 300), repeated("a", 251) + ".pdf"},
      {"another page's blob", "blob:https://h/43a99d32-04e9-4902-8363-4fa1331b6530", "https://h/a.pdf", std::nullopt},
      {"an ordinary download", "https://h/a.pdf", "https://h/a.pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto name = pdf_viewer_name(c.download, c.page);
    EXPECT_EQ(name, c.expected);
    if (name) expect_safe(*name);
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
