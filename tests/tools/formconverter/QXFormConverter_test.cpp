// The converter program run as a child in a temporary folder: its command line, the order in
// which forms and sources are processed, what it writes back (binary forms with their header),
// and the files it must leave whole: failed conversions, a read-only file, a failing or killed
// write, links and special files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QXFormConverter.h"
#include "RtlFormStream.h"

using namespace Quonix;

namespace {

struct TResult {
  int Code = -1;  // the exit code, or 128 and the signal that ended the program
  std::string Out;
};

class FormConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qxformconv.XXXXXX";
    Dir = ::mkdtemp(tmpl);
    ::chmod(Dir.c_str(), 0755);
    Put("rules.txt", "[TOldQuery]-[TNewQuery]-[uNewUnit]\n");
  }
  void TearDown() override { std::system(("chmod -R u+w '" + Dir + "'; rm -rf '" + Dir + "'").c_str()); }

  std::string P(const std::string& AName) const { return Dir + "/" + AName; }
  void Put(const std::string& AName, const std::string& ABytes, mode_t AMode = 0666) const {
    const std::string path = P(AName);
    std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    std::ofstream(path, std::ios::binary) << ABytes;
    ::chmod(path.c_str(), AMode);
  }
  std::string Get(const std::string& AName) const {
    std::ifstream in(P(AName), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    FILE* ls = ::popen(("ls -A '" + Dir + "'").c_str(), "r");
    char line[512];
    while (std::fgets(line, sizeof line, ls)) names.emplace_back(line, std::strcspn(line, "\n"));
    ::pclose(ls);
    return names;
  }

  // The program in the folder with the arguments (each quoted), after APrefix (a shell step that
  // ends in "exec" or is empty); its standard output and how it ended.
  TResult Run(const std::vector<std::string>& AArgs, const std::string& APrefix = "") const {
    std::string cmd = "cd '" + Dir + "' && " + APrefix + " '" QX_FORMCONVERTER "'";
    for (const std::string& a : AArgs) cmd += " '" + a + "'";
    TResult r;
    FILE* child = ::popen(("bash -c \"" + cmd + "\" 2>/dev/null").c_str(), "r");
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, child)) > 0;) r.Out.append(buf, n);
    const int status = ::pclose(child);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
  }

  std::string Dir;
};

std::string Usage() {
  std::ostringstream s;
  ShowConverterUsage(s);
  return s.str();
}

const std::string C_Form = "object Form1: TForm1\r\n  object Query1: TOldQuery\r\n    SQL = 'select 1'\r\n  end\r\nend\r\n";
const std::string C_Source =
    "unit Main;\r\ninterface\r\nuses\r\n  SysUtils;\r\ntype\r\n  TForm1 = class(TForm)\r\n    Query1: TOldQuery;\r\n"
    "  end;\r\nimplementation\r\nend.\r\n";

// A binary form file: the header with its name, flags and size, then the stream.
std::string BinaryForm(const std::string& AName, const std::string& AText) {
  const std::string data = FormTextToBinary(AText);
  std::string r = "\xFF\x0A";
  r += '\0';
  r += AName;
  r += '\0';
  r += "\x30\x10";
  const uint32_t size = static_cast<uint32_t>(data.size());
  r.append(reinterpret_cast<const char*>(&size), 4);
  return r + data;
}

TEST_F(FormConverterTest, CommandLine) {
  Put("a.lfm", C_Form);
  Put("u.pas", C_Source);
  ASSERT_EQ(::mkfifo(P("pipe.txt").c_str(), 0666), 0);
  const std::string notFound = "ERROR: filter file not found !\n\n" + Usage();
  const struct {
    std::vector<std::string> Args;
    int Code;
    std::string Out;
  } cases[] = {
      {{}, 2, Usage()},
      {{"*.pas"}, 2, Usage()},
      {{"-f", "rules.txt"}, 0, "Done.\n"},
      {{"-F", "rules.txt"}, 0, "Done.\n"},
      {{"*.pas", "-f"}, 2, notFound},
      {{"*.pas", "-f", "missing.txt"}, 2, notFound},
      {{"*.pas", "-f", "."}, 2, notFound},
      {{"*.pas", "-f", "pipe.txt"}, 2, notFound},
      // "/" starts a path here, never a switch.
      {{"/f", "rules.txt"}, 2, notFound},
      // Only one letter makes a switch; without "-a" neither ".lfm" nor a ".pas" without a form.
      {{"*.lfm", "*.pas", "-sa", "-f", "rules.txt"}, 0, "Done.\n"},
      {{"*.LFM", "-a", "-f", "rules.txt"}, 0, "Processing a.lfm\nDone.\n"},
      {{"*.*", "-A", "-f", "rules.txt"}, 0, "Processing a.lfm\nProcessing rules.txt\nProcessing u.pas\nDone.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    const TResult r = Run(c.Args);
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Out, c.Out);
  }
}

// The form comes first whatever the masks' order, and its changed lines reach the source, whose
// declaration and uses clause change; the binary form keeps its name (in capitals) and flags and
// its size fits the new data.
TEST_F(FormConverterTest, FormBeforeSourceChangedObjectsReachTheSource) {
  Put("Main.pas", C_Source);
  Put("Main.dfm", BinaryForm("Main", C_Form));
  const TResult r = Run({"*.pas", "*.dfm", "-f", "rules.txt"});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, "Processing Main.dfm\nProcessing Main.pas\nDone.\n");
  std::string expected = C_Form;
  expected.replace(expected.find("TOldQuery"), 9, "TNewQuery");
  EXPECT_EQ(Get("Main.dfm"), BinaryForm("MAIN", expected));
  const std::string source = Get("Main.pas");
  EXPECT_NE(source.find("    Query1: TNewQuery;\r\n"), std::string::npos) << source;
  EXPECT_NE(source.find("  SysUtils, uNewUnit;\r\n"), std::string::npos) << source;
  EXPECT_EQ(source.find('\n', source.find("end.")), source.size() - 1) << "every line ends with CR LF";
}

// Forms that cannot be converted are reported and stay byte for byte; with "-i" the run goes
// on and still ends with exit code 1 after "Done.".
TEST_F(FormConverterTest, FailingFormsStayWholeAndIgnoreErrorsGoesOn) {
  const struct {
    std::string Bytes;
    std::string Error;
  } cases[] = {
      {FormTextToBinary(C_Form), "Invalid DFM-Header"},                                // no header at all
      {std::string("\xFF\x0A\0MAIN", 7), "Invalid DFM-Header"},                         // no zero after the name
      {std::string("\xFF\x0A\0M\0\x30", 6), "Invalid DFM-Header"},                      // data would start past the end
      {BinaryForm("M", C_Form).substr(0, 30), "The stream ends early at offset 19"},    // cut short
      {"\xEF\xBB\xBFobject F: T\r\nend\r\n", "Unknown DFM format, not written"},     // neither format
      {BinaryForm("M", "object F: T\r\n  A = TOldQuery\r\nend\r\n"), "Not an identifier on line 2"},
  };
  Put("rules.txt", "[TOldQuery]-[T.]\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    Put("a.dfm", c.Bytes);
    Put("b.dfm", C_Form);
    TResult r = Run({"*.dfm", "-f", "rules.txt"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "Processing a.dfm\nERROR: " + c.Error + "\nDone.\n");
    EXPECT_EQ(Get("a.dfm"), c.Bytes);
    EXPECT_EQ(Get("b.dfm"), C_Form);
    r = Run({"*.dfm", "-i", "-f", "rules.txt"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "Processing a.dfm\nERROR: " + c.Error + "\nProcessing b.dfm\nDone.\n");
    EXPECT_EQ(Get("a.dfm"), c.Bytes);
    EXPECT_NE(Get("b.dfm"), C_Form);
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.dfm", "b.dfm", "rules.txt"})) << "no work file left";
}

// A read-only file in the middle ends the run there (for root too, who could write it anyway).
TEST_F(FormConverterTest, ReadOnlyFileEndsTheRun) {
  Put("a.dfm", C_Form);
  Put("b.dfm", C_Form, 0444);
  Put("c.dfm", C_Form);
  const TResult r = Run({"*.dfm", "-i", "-f", "rules.txt"});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, "Processing a.dfm\nFile [b.dfm] is readonly, cannot convert it\n");
  EXPECT_NE(Get("a.dfm"), C_Form);
  EXPECT_EQ(Get("b.dfm"), C_Form);
  EXPECT_EQ(Get("c.dfm"), C_Form);
}

// A write that fails (a file size limit; a folder the run may not write) is reported and a write
// killed half-way (the same limit's signal) leaves the original whole.
TEST_F(FormConverterTest, FailingOrKilledWritesLeaveTheOriginalWhole) {
  const std::string big = "object Form1: TForm1\r\n  Caption = '" + std::string(3000, 'x') + "'\r\n" +
                          C_Form.substr(C_Form.find("  object"));
  const std::string form = BinaryForm("FORM1", big);
  // Root passes every permission check: the read-only folder is tried as an ordinary user.
  const std::string asUser = ::geteuid() == 0 ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups" : "exec";
  const struct {
    const char* What;
    std::string Prefix;
    bool Killed;
    mode_t FolderMode;
  } cases[] = {
      {"size limit", "ulimit -f 1; trap '' XFSZ; exec", false, 0777},
      {"read-only folder", asUser, false, 0555},
      {"killed", "ulimit -f 1; exec", true, 0777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ::chmod(Dir.c_str(), 0777);
    Put("Main.dfm", form);
    ::chmod(Dir.c_str(), c.FolderMode);
    const TResult r = Run({"Main.dfm", "-f", "rules.txt"}, c.Prefix);
    ::chmod(Dir.c_str(), 0777);
    if (c.Killed) {
      EXPECT_EQ(r.Code, 128 + SIGXFSZ);
      EXPECT_EQ(r.Out.find("Done."), std::string::npos);
    } else {
      EXPECT_EQ(r.Code, 1);
      EXPECT_EQ(r.Out.rfind("Processing Main.dfm\nERROR: ", 0), 0u) << r.Out;
      EXPECT_EQ(Listing(), (std::vector<std::string>{"Main.dfm", "rules.txt"})) << "no work file left";
    }
    EXPECT_EQ(Get("Main.dfm"), form);
  }
  // The work file a killed run left is cleared by the next save, which succeeds.
  const TResult r = Run({"Main.dfm", "-f", "rules.txt"});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"Main.dfm", "rules.txt"}));
}

// A linked form is rewritten where it lies and the link stays; a linked folder that leads back
// is searched once; a FIFO (which would block the read) and hidden files are passed over.
TEST_F(FormConverterTest, LinksLoopsAndSpecialFiles) {
  Put("real/Real.dfm", C_Form);
  Put("forms/.hidden.dfm", C_Form);
  ASSERT_EQ(::symlink("../real/Real.dfm", P("forms/Link.dfm").c_str()), 0);
  ASSERT_EQ(::symlink("..", P("forms/up").c_str()), 0);
  ASSERT_EQ(::mkfifo(P("forms/Pipe.dfm").c_str(), 0666), 0);
  const TResult r = Run({"forms/*.dfm", "-s", "-f", "rules.txt"});
  EXPECT_EQ(r.Code, 0);
  // forms/ once; up/ is the top folder, whose real/ holds the form; up/forms is forms/ again.
  EXPECT_EQ(r.Out, "Processing forms/Link.dfm\nProcessing forms/up/real/Real.dfm\nDone.\n");
  struct stat st;
  ASSERT_EQ(::lstat(P("forms/Link.dfm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::string expected = C_Form;
  expected.replace(expected.find("TOldQuery"), 9, "TNewQuery");
  // Converted twice (the link and the folder both reach it): the second pass finds nothing to do.
  EXPECT_EQ(Get("real/Real.dfm"), expected);
  EXPECT_EQ(Get("forms/.hidden.dfm"), C_Form);
}

}  // namespace
