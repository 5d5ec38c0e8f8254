// The stream family: the abstract TStream, streams over file descriptors and files, and streams
// over memory (owned, external, a byte vector or text).
#pragma once

#include <sys/types.h>

#include <type_traits>

#include "RtlConsts.h"
#include "RtlExcept.h"

namespace Quonix {

class TEncoding;

QX_ENUM(TSeekOrigin, soBeginning, soCurrent, soEnd)

// The 16-bit origins of the 32-bit Seek form.
inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;

// File open modes: an access mode or fmCreate, combined with one share flag.
inline constexpr uint16_t fmCreate = 0xFF00;  // create or truncate, read and write
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;  // no lock
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
  QX_CLASS(TStream, TObject)
 public:
  // Moves up to `count` bytes; answers the number moved (0 at the end of the data).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Answers the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // The 32-bit form with the origin 0 (beginning), 1 (current) or 2 (end).
  virtual int32_t Seek(int32_t offset, uint16_t origin);

  int64_t GetPosition() { return Seek(int64_t{0}, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize);

  // Move exactly `count` bytes; a short transfer raises EReadError / EWriteError.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from the source's position; 0 copies the whole source from its start.
  // Answers the number of bytes copied.
  int64_t CopyFrom(TStream* source, int64_t count);

  // Values in little-endian byte order (the machine's order). ReadData answers the bytes read.
  template <class T>
  int32_t ReadData(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Read(&value, static_cast<int32_t>(sizeof(T)));
  }
  template <class T>
  int32_t WriteData(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Write(&value, static_cast<int32_t>(sizeof(T)));
  }
};

// A stream over an open file descriptor, which it does not close.
class THandleStream : public TStream {
  QX_CLASS(THandleStream, TStream)
 public:
  explicit THandleStream(int handle) : FHandle(handle) {}
  int GetHandle() const { return FHandle; }

  using TStream::Seek;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

 protected:
  THandleStream() = default;
  int FHandle = -1;
};

// A stream over a named file. The mode is fmCreate or an access mode, combined with a share
// flag: fmShareExclusive takes an exclusive advisory lock, fmShareDenyWrite and fmShareDenyRead
// a shared one, without waiting; a conflict raises EFOpenError. fmCreate creates the file
// exclusively with `rights` less the umask (0600 for files that hold secrets); a file that
// exists is truncated only when it is a plain file of this user reached without a link, else
// EFCreateError.
class TFileStream : public THandleStream {
  QX_CLASS(TFileStream, THandleStream)
 public:
  TFileStream(const String& fileName, uint16_t mode, mode_t rights = 0666);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  const String& GetFileName() const { return FFileName; }

 private:
  String FFileName;
};

// A stream over one block of memory.
class TCustomMemoryStream : public TStream {
  QX_CLASS(TCustomMemoryStream, TStream)
 public:
  using TStream::Seek;
  int32_t Read(void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }

  void* GetMemory() const { return FMemory; }
  void SaveToStream(TStream* stream);
  void SaveToFile(const String& fileName);

 protected:
  // Points the stream at memory; the stream's position goes to 0.
  void SetPointer(void* ptr, int64_t size);
  void* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A growable memory stream. Its memory is its own, unless SetPointer pointed it at external
// memory: that memory is never freed nor resized by the stream; growing the stream then moves
// its contents into memory of its own.
class TMemoryStream : public TCustomMemoryStream {
  QX_CLASS(TMemoryStream, TCustomMemoryStream)
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int32_t Write(const void* buffer, int32_t count) override;
  void SetSize(int64_t newSize) override;

  void SetPointer(void* ptr, int64_t size);
  int64_t GetCapacity() const { return FCapacity; }
  void SetCapacity(int64_t newCapacity);
  void Clear();
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const String& fileName);

 protected:
  // Resizes the owned memory to at least `newCapacity` bytes (it may round the request up) and
  // answers it; 0 frees it. Raises EStreamError when memory runs out.
  virtual void* Realloc(int64_t& newCapacity);

 private:
  void ReleaseMemory();
  int64_t FCapacity = 0;
  bool FExternal = false;
};

// A memory stream kept in a byte vector. GetBytes() is that vector: its length is the stream's
// capacity, which may exceed GetSize().
class TBytesStream : public TMemoryStream {
  QX_CLASS(TBytesStream, TMemoryStream)
 public:
  TBytesStream() = default;
  explicit TBytesStream(const TBytes& bytes);
  ~TBytesStream() override;
  const TBytes& GetBytes() const { return FBytes; }

 protected:
  void* Realloc(int64_t& newCapacity) override;

 private:
  TBytes FBytes;
};

// A memory stream holding text in an encoding (UTF-8 unless given; the encoding is not owned and
// must outlive the stream: the standard encodings always do).
class TStringStream : public TBytesStream {
  QX_CLASS(TStringStream, TBytesStream)
 public:
  explicit TStringStream(TEncoding* encoding = nullptr);
  explicit TStringStream(const String& text, TEncoding* encoding = nullptr);
  // The bytes as they are.
  explicit TStringStream(const AnsiString& bytes);
  // The whole content decoded as text.
  String GetDataString() const;
  void WriteString(const String& text);
  // Up to `count` bytes from the position, decoded.
  String ReadString(int32_t count);
  TEncoding* GetEncoding() const { return FEncoding; }

 private:
  TEncoding* FEncoding;
};

// Raises EFCreateError / EFOpenError for a file with the system's text for `errorCode`.
[[noreturn]] void RaiseFileError(bool create, const String& fileName, int errorCode);

}  // namespace Quonix
