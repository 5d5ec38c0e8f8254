// INI files: TCustomIniFile (the typed reads and writes over string values), TMemIniFile (the whole
// file in memory, saved atomically by UpdateFile) and TIniFile (the same, writing through).
//
// Format: "[Section]" lines and "key=value" lines. Section and key names compare without regard to
// case; blanks around keys and values are trimmed; values are taken as they stand (no quotes are
// stripped). On reading, the first of two equal keys wins. Lines whose first non-blank character
// is ";" or "#" are comments; they and blank lines stay where they are. Changes are made in place:
// a new key goes to the end of its section, a new section to the end of the file.
#pragma once

#include <sys/types.h>

#include <list>
#include <unordered_map>
#include <vector>

#include "RtlExcept.h"
#include "RtlFiles.h"

namespace Quonix {

class TStrings;

QX_EXCEPTION_CLASS(EIniFileException, Exception)

// The encoding a file was read in, or is to be written in. ieDefault is UTF-8 without a
// byte-order mark; ieUTF8 writes the UTF-8 mark; ieUTF16LE writes UTF-16 little-endian with its mark.
QX_ENUM(TIniEncoding, ieDefault, ieUTF8, ieUTF16LE)

class TCustomIniFile : public TObject {
  QX_CLASS(TCustomIniFile, TObject)
 public:
  explicit TCustomIniFile(const String& fileName) : FFileName(fileName) {}
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const String& GetFileName() const { return FFileName; }

  virtual String ReadString(const String& section, const String& ident, const String& defaultValue) const = 0;
  virtual void WriteString(const String& section, const String& ident, const String& value) = 0;
  // The key names of a section; the section names; the "name=value" lines of a section.
  virtual void ReadSection(const String& section, TStrings& keys) const = 0;
  virtual void ReadSections(TStrings& sections) const = 0;
  virtual void ReadSectionValues(const String& section, TStrings& values) const = 0;
  virtual void EraseSection(const String& section) = 0;
  virtual void DeleteKey(const String& section, const String& ident) = 0;
  virtual void UpdateFile() = 0;
  virtual bool SectionExists(const String& section) const;
  virtual bool ValueExists(const String& section, const String& ident) const;

  // Decimal, or hexadecimal with "$" or "0x"; anything else reads as the default.
  int64_t ReadInteger(const String& section, const String& ident, int64_t defaultValue) const;
  void WriteInteger(const String& section, const String& ident, int64_t value);
  // Reads 0/1 (any integer: non-zero is true) and True/False; writes 0/1.
  bool ReadBool(const String& section, const String& ident, bool defaultValue) const;
  void WriteBool(const String& section, const String& ident, bool value);
  // Always with "." as the decimal separator, whatever the locale.
  double ReadFloat(const String& section, const String& ident, double defaultValue) const;
  void WriteFloat(const String& section, const String& ident, double value);

 protected:
  String FFileName;
};

class TMemIniFile : public TCustomIniFile {
  QX_CLASS(TMemIniFile, TCustomIniFile)
 public:
  // Reads the file when it exists. Saved, a new file gets mode 0666 less the umask and an
  // existing one keeps its mode; with a mode given (a file that holds secrets: 0600) the file
  // always gets exactly that mode.
  explicit TMemIniFile(const String& fileName);
  TMemIniFile(const String& fileName, mode_t exactMode);

  String ReadString(const String& section, const String& ident, const String& defaultValue) const override;
  // Raises EIniFileException for a name the format cannot hold (empty, with "=" or a line break, or
  // starting with "[", ";" or "#") and for a value with a line break; nothing changes then.
  void WriteString(const String& section, const String& ident, const String& value) override;
  void ReadSection(const String& section, TStrings& keys) const override;
  void ReadSections(TStrings& sections) const override;
  void ReadSectionValues(const String& section, TStrings& values) const override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
  bool SectionExists(const String& section) const override;
  bool ValueExists(const String& section, const String& ident) const override;
  // Saves the content through SaveFileAtomically (nothing when the file name is empty).
  void UpdateFile() override;

  // Adds an empty section when there is none of that name.
  void EnsureSection(const String& section);
  // Drops the content and reads the file again (empty when it does not exist).
  void Reload();
  void Clear();
  // Text and parse of the whole content, as written to the file.
  String GetText() const;
  void SetText(const String& text);

  TIniEncoding GetEncoding() const { return FEncoding; }
  void SetEncoding(TIniEncoding value) { FEncoding = value; }

 private:
  struct TLine {
    String Key;    // empty for a comment, a blank or another line that is not a key
    String Value;
    String Raw;    // the line as read, for lines that are not keys
  };
  // Names are looked up by their upper-case form (blanks around them trimmed), in constant time,
  // so reading a file and reading each of its sections stays linear in its size.
  struct TSection {
    String Name;
    std::vector<TLine> Lines;
    std::unordered_map<String, size_t> Keys;  // upper-case key -> its first line
    void IndexKeys();
  };
  const TSection* FindSection(const String& name) const;
  TSection* FindSection(const String& name);
  TSection& AddSection(const String& name);
  static const TLine* FindKey(const TSection& s, const String& ident);
  // The section's lines that are the first of their key, in file order.
  template <class F>
  static void ForEachKey(const TSection& s, F&& f);

  std::vector<TLine> FPrelude;  // lines before the first section
  std::list<TSection> FSections;
  std::unordered_map<String, std::list<TSection>::iterator> FSectionIndex;  // upper-case name
  TIniEncoding FEncoding = TIniEncoding::ieDefault;
  TFileRights FRights;
};

// TMemIniFile that saves the file after every change.
class TIniFile : public TMemIniFile {
  QX_CLASS(TIniFile, TMemIniFile)
 public:
  using TMemIniFile::TMemIniFile;
  void WriteString(const String& section, const String& ident, const String& value) override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
};

}  // namespace Quonix
