// Text encodings: String (UTF-16) to bytes and back. UTF-8, UTF-16 LE/BE and ASCII are our own
// code; every other charset goes through glibc iconv with one converter cache per thread.
// "ANSI" is UTF-8 on this system (without a preamble).
#pragma once

#include <memory>

#include "RtlExcept.h"

namespace Quonix {

QX_EXCEPTION_CLASS(EEncodingError, Exception)

class TEncoding : public TObject {
  QX_CLASS(TEncoding, TObject)
 public:
  // The standard encodings belong to the library; callers never free them.
  static TEncoding* UTF8();              // code page 65001, preamble EF BB BF
  static TEncoding* Unicode();           // UTF-16LE, 1200, preamble FF FE
  static TEncoding* BigEndianUnicode();  // UTF-16BE, 1201, preamble FE FF
  static TEncoding* ANSI();              // the process 8-bit text: UTF-8 without a preamble
  static TEncoding* ASCII();             // 20127; other characters become '?'
  static TEncoding* Default();           // ANSI
  static bool IsStandardEncoding(const TEncoding* encoding);

  // An encoding by code page (0 = ANSI) or by charset name ("utf-8", "windows-1252", "CP850",
  // any name iconv knows). Raises EEncodingError when there is no such encoding.
  static std::unique_ptr<TEncoding> GetEncoding(int codePage);
  static std::unique_ptr<TEncoding> GetEncoding(const String& name);

  // With encoding == nullptr: detects a UTF-8, UTF-16LE or UTF-16BE preamble at the start of the
  // buffer, sets encoding to it and returns the preamble's length; without one, encoding becomes
  // defaultEncoding (Default() when null) and the result is 0. With an encoding given: the
  // length of its preamble when the buffer starts with it, else 0.
  static int GetBufferEncoding(const TBytes& buffer, TEncoding*& encoding, TEncoding* defaultEncoding = nullptr);
  static int GetBufferEncoding(const uint8_t* buffer, size_t count, TEncoding*& encoding,
                               TEncoding* defaultEncoding = nullptr);

  static TBytes Convert(const TEncoding* source, const TEncoding* dest, const TBytes& bytes);

  // A character this encoding cannot hold becomes its replacement ('?' in 8-bit sets, U+FFFD's
  // bytes for a lone surrogate in the UTF forms): for text whose loss harms nobody (files,
  // the console, logs).
  virtual TBytes GetBytes(StringView s) const = 0;
  // The exact bytes of s, or false when a character of it has none here (a lone surrogate has
  // none anywhere): AFailed receives that character's index in s and ABytes is left as it was.
  virtual bool TryGetBytes(StringView s, TBytes& ABytes, size_t& AFailed) const = 0;
  // Malformed input becomes U+FFFD; nothing is dropped silently.
  virtual String GetString(const uint8_t* bytes, size_t count) const = 0;
  String GetString(const TBytes& bytes) const { return GetString(bytes.data(), bytes.size()); }
  // count bytes from index; raises EEncodingError when the range is outside the buffer.
  String GetString(const TBytes& bytes, size_t index, size_t count) const;
  virtual size_t GetByteCount(StringView s) const { return GetBytes(s).size(); }
  // The length of the longest prefix of bytes that ends on a character boundary: a reader that
  // decodes block by block converts that much and carries the rest over to the next block.
  // Raises EEncodingError for a stateful encoding, whose blocks cannot be decoded apart.
  virtual size_t GetCompleteByteCount(const uint8_t* bytes, size_t count) const { return count; }
  // True when what a byte means depends on bytes before it beyond one character (shift states as
  // in ISO-2022-JP or UTF-7, a byte-order mark read once): such text decodes only whole.
  virtual bool IsStateful() const { return false; }
  virtual TBytes GetPreamble() const { return {}; }
  virtual int GetCodePage() const = 0;
  virtual String GetEncodingName() const = 0;
  virtual bool IsSingleByte() const { return false; }
};

}  // namespace Quonix
