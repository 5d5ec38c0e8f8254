/* The dbExpress 4 framework as the bridge driver sees it: the connection factory, ordered
   properties, connections, commands, parameters, values, readers, database metadata, errors and
   trace information. dbExpress is a platform outside this system; these declarations name its
   classes and members as the bridge calls them and nothing more. An implementation is a shared
   library exporting one C entry point, DBXGetConnectionFactory, that answers its process-wide
   factory; the library is loaded at run time like any vendor's.

   Ownership: whatever a Create..., Get...Connection, BeginTransaction or ExecuteQuery call answers
   belongs to the caller and is freed with delete (a transaction through CommitFreeAndNil or
   RollbackFreeAndNil). A connection frees the commands' state it keeps when deleted, never the
   caller's objects. An error handler takes ownership of the TDBXError it receives.

   Threads: the factory's handlers are process-wide; one connection and its objects are used by one
   thread at a time. */
#ifndef QX_DBX4_DBXCOMMON_H
#define QX_DBX4_DBXCOMMON_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace dbx4 {

// Data types of values, parameters and columns (TDBXValueType::DataType).
enum TDBXDataTypes : int {
  UnknownType = 0,
  AnsiStringType = 1,
  DateType = 2,
  BlobType = 3,
  BooleanType = 4,
  Int16Type = 5,
  Int32Type = 6,
  DoubleType = 7,
  BcdType = 8,
  BytesType = 9,
  TimeType = 10,
  DateTimeType = 11,
  UInt16Type = 12,
  UInt32Type = 13,
  VarBytesType = 15,
  CursorType = 17,
  Int64Type = 18,
  UInt64Type = 19,
  AdtType = 20,
  ArrayType = 21,
  RefType = 22,
  TableType = 23,
  TimeStampType = 24,
  CurrencyType = 25,
  WideStringType = 26,
  SingleType = 27,
  Int8Type = 28,
  UInt8Type = 29,
  IntervalType = 32,
  BinaryBlobType = 33,
};

// Subtypes (TDBXValueType::SubType) refining a data type.
enum TDBXDataSubTypes : int {
  NoSubType = 0,
  MoneySubType = 21,      // of DoubleType, and of BcdType for currency parameters
  MemoSubType = 22,       // of BlobType: 8-bit text
  BinarySubType = 23,     // of BlobType: bytes
  AutoIncSubType = 29,    // of Int32Type
  FixedSubType = 31,      // of the text types: fixed length
  WideMemoSubType = 32,   // of BlobType: UTF-16 text
  HMemoSubType = 33,      // of BlobType: 8-bit text kept apart from the row
  HBinarySubType = 34,    // of BlobType: bytes kept apart from the row
  BFileSubType = 36,      // of BlobType: a file outside the database
};

// The BCD record: precision (digits), sign-and-places byte (bit 7 negative, bits 0-5 decimal
// places) and 32 bytes of packed digits, the first digit in the high half of byte 0.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};

struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;  // milliseconds
};

// Transaction isolation values of BeginTransaction.
enum TDBXIsolations : int { ReadCommitted = 0, RepeatableRead = 1, DirtyRead = 2, Serializable = 3, SnapShot = 4 };

// Command types.
inline constexpr const char* DbxSQL = "Dbx.SQL";
inline constexpr const char* DbxStoredProcedure = "Dbx.StoredProcedure";
inline constexpr const char* DataSnapServerMethod = "DataSnap.ServerMethod";
inline constexpr const char* DbxTable = "Dbx.Table";
inline constexpr const char* DbxMetaData = "Dbx.MetaData";

// Name=value lines in order; a lookup by name (ASCII case ignored) answers the first match.
class TDBXProperties {
 public:
  std::vector<std::string>& Properties() { return FLines; }
  const std::vector<std::string>& Properties() const { return FLines; }
  void Add(const std::string& AName, const std::string& AValue) { FLines.push_back(AName + "=" + AValue); }
  bool Has(const std::string& AName) const { return Find(AName) >= 0; }
  std::string Values(const std::string& AName) const {
    const int i = Find(AName);
    return i < 0 ? std::string() : FLines[static_cast<size_t>(i)].substr(AName.size() + 1);
  }
  // Replaces the first line of the name, or appends one.
  void SetValues(const std::string& AName, const std::string& AValue) {
    const int i = Find(AName);
    if (i < 0)
      Add(AName, AValue);
    else
      FLines[static_cast<size_t>(i)] = AName + "=" + AValue;
  }
  // The name part of a line (all of it when it holds no "=").
  static std::string NameOf(const std::string& ALine) { return ALine.substr(0, ALine.find('=')); }

 private:
  int Find(const std::string& AName) const {
    for (size_t i = 0; i < FLines.size(); ++i) {
      const std::string n = NameOf(FLines[i]);
      if (n.size() == AName.size() && SameText(n, AName)) return static_cast<int>(i);
    }
    return -1;
  }
  static bool SameText(const std::string& A, const std::string& B) {
    for (size_t i = 0; i < A.size(); ++i) {
      char a = A[i], b = B[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      if (a != b) return false;
    }
    return true;
  }
  std::vector<std::string> FLines;
};

class TDBXError {
 public:
  TDBXError(int ACode, std::string AMessage) : FErrorCode(ACode), FMessage(std::move(AMessage)) {}
  int ErrorCode() const { return FErrorCode; }
  const std::string& Message() const { return FMessage; }

 private:
  int FErrorCode;
  std::string FMessage;
};

class TDBXTraceInfo {
 public:
  explicit TDBXTraceInfo(std::string AMessage) : FMessage(std::move(AMessage)) {}
  const std::string& Message() const { return FMessage; }

 private:
  std::string FMessage;
};

// The handler owns the error: it deletes it, and it may throw to abort the failing call.
using TDBXErrorEvent = std::function<void(TDBXError*)>;
// Answers 0 to let the framework go on.
using TDBXTraceEvent = std::function<int(const TDBXTraceInfo&)>;

class TDBXValueType {
 public:
  std::string Name;
  int DataType = UnknownType;
  int SubType = 0;
  int64_t Size = 0;
  int Precision = 0;
  int Scale = 0;
  bool Nullable = true;
  bool ReadOnly = false;
  bool Searchable = true;
  bool AutoIncrement = false;
};

class TDBXReader;

// Dates are day numbers (0001-01-01 is day 1), times milliseconds since midnight. Texts of
// AnsiString are 8-bit in the database's character set, of WideString UTF-16; GetString and
// SetString carry the text form of values that have no typed accessor (intervals).
class TDBXWritableValue {
 public:
  virtual ~TDBXWritableValue() = default;
  virtual const TDBXValueType& ValueType() const = 0;
  virtual bool IsNull() const = 0;
  virtual void SetNull() = 0;
  virtual std::string GetAnsiString() const = 0;
  virtual std::u16string GetWideString() const = 0;
  virtual std::string GetString() const = 0;
  virtual bool GetBoolean() const = 0;
  virtual int8_t GetInt8() const = 0;
  virtual uint8_t GetUInt8() const = 0;
  virtual int16_t GetInt16() const = 0;
  virtual uint16_t GetUInt16() const = 0;
  virtual int32_t GetInt32() const = 0;
  virtual int64_t GetInt64() const = 0;
  virtual float GetSingle() const = 0;
  virtual double GetDouble() const = 0;
  virtual TBcd GetBcd() const = 0;
  virtual int32_t GetDate() const = 0;
  virtual int32_t GetTime() const = 0;
  virtual TSQLTimeStamp GetTimeStamp() const = 0;
  virtual std::vector<uint8_t> GetBytes() const = 0;
  virtual void SetAnsiString(const std::string& AValue) = 0;
  virtual void SetWideString(const std::u16string& AValue) = 0;
  virtual void SetString(const std::string& AValue) = 0;
  virtual void SetBoolean(bool AValue) = 0;
  virtual void SetInt8(int8_t AValue) = 0;
  virtual void SetUInt8(uint8_t AValue) = 0;
  virtual void SetInt16(int16_t AValue) = 0;
  virtual void SetUInt16(uint16_t AValue) = 0;
  virtual void SetInt32(int32_t AValue) = 0;
  virtual void SetInt64(int64_t AValue) = 0;
  virtual void SetSingle(float AValue) = 0;
  virtual void SetDouble(double AValue) = 0;
  virtual void SetBcd(const TBcd& AValue) = 0;
  virtual void SetDate(int32_t AValue) = 0;
  virtual void SetTime(int32_t AValue) = 0;
  virtual void SetTimeStamp(const TSQLTimeStamp& AValue) = 0;
  virtual void SetDynamicBytes(const std::vector<uint8_t>& AValue) = 0;
  // The reader a cursor-typed value holds; none for other types. The caller takes ownership.
  virtual TDBXReader* GetDBXReader() = 0;
};

class TDBXByteReader {
 public:
  virtual ~TDBXByteReader() = default;
  virtual int64_t GetByteLength(int AOrdinal) = 0;
  // Copies up to ALength bytes from AOffset into ABuffer; answers the count copied.
  virtual int64_t GetBytes(int AOrdinal, int64_t AOffset, uint8_t* ABuffer, int64_t ALength) = 0;
};

class TDBXReader {
 public:
  virtual ~TDBXReader() = default;
  virtual bool Next() = 0;
  virtual bool Closed() const = 0;
  virtual int ColumnCount() const = 0;
  // By 0-based position; valid until the next Next.
  virtual TDBXWritableValue& Value(int AOrdinal) = 0;
  virtual const TDBXValueType& ValueType(int AOrdinal) const = 0;
  virtual TDBXByteReader& ByteReader() = 0;
  virtual std::string GetObjectTypeName(int AOrdinal) const = 0;
};

class TDBXParameter {
 public:
  virtual ~TDBXParameter() = default;
  virtual int ChildPosition() const = 0;
  virtual void SetChildPosition(int AValue) = 0;
  virtual int ParameterDirection() const = 0;
  virtual void SetParameterDirection(int AValue) = 0;
  virtual TDBXValueType& ValueType() = 0;
  virtual TDBXWritableValue& Value() = 0;
};

class TDBXParameterList {
 public:
  virtual ~TDBXParameterList() = default;
  virtual int Count() const = 0;
  // Sizes the list: new ordinals hold no parameter until one is set there.
  virtual void SetCount(int ACount) = 0;
  // The parameter at the ordinal; none when no parameter was set there.
  virtual TDBXParameter* Parameter(int AOrdinal) = 0;
  // Takes ownership of the parameter.
  virtual void SetParameter(int AOrdinal, TDBXParameter* AParameter) = 0;
};

class TDBXCommand {
 public:
  virtual ~TDBXCommand() = default;
  virtual std::string CommandType() const = 0;
  virtual void SetCommandType(const std::string& AValue) = 0;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& AValue) = 0;
  virtual int64_t RowSetSize() const = 0;
  virtual void SetRowSetSize(int64_t AValue) = 0;
  virtual void Prepare() = 0;
  virtual TDBXParameterList& Parameters() = 0;
  virtual TDBXParameter* CreateParameter() = 0;
  // The reader of the first result, or none when the command returns no rows.
  virtual TDBXReader* ExecuteQuery() = 0;
  virtual TDBXReader* GetNextReader() = 0;
  virtual int64_t RowsAffected() const = 0;
};

class TDBXTransaction {
 public:
  virtual ~TDBXTransaction() = default;
  virtual int IsolationLevel() const = 0;
};

class TDBXDatabaseMetaData {
 public:
  virtual ~TDBXDatabaseMetaData() = default;
  virtual std::string MetaDataVersion() const = 0;
  virtual bool SupportsRowSetSize() const = 0;
  virtual std::string QuotePrefix() const = 0;
  virtual std::string QuoteSuffix() const = 0;
  virtual bool SupportsLowerCaseIdentifiers() const = 0;
  virtual bool SupportsUpperCaseIdentifiers() const = 0;
  virtual bool SupportsTransactions() const = 0;
  virtual bool SupportsNestedTransactions() const = 0;
};

class TDBXConnection {
 public:
  virtual ~TDBXConnection() = default;
  virtual bool IsOpen() const = 0;
  virtual TDBXCommand* CreateCommand() = 0;
  virtual TDBXTransaction* BeginTransaction(int AIsolation) = 0;
  // Ends the transaction, frees it and clears the caller's pointer.
  virtual void CommitFreeAndNil(TDBXTransaction*& ATransaction) = 0;
  virtual void RollbackFreeAndNil(TDBXTransaction*& ATransaction) = 0;
  // Kept by the connection; none when the driver offers no metadata.
  virtual TDBXDatabaseMetaData* DatabaseMetaData() = 0;
  virtual std::string ProductName() const = 0;
  virtual std::string ProductVersion() const = 0;
  virtual void SetOnErrorEvent(TDBXErrorEvent AHandler) = 0;
  virtual void SetTraceInfoEvent(TDBXTraceEvent AHandler) = 0;
};

// What a product's metadata writer tells about its names.
class TDBXMetaDataWriter {
 public:
  virtual ~TDBXMetaDataWriter() = default;
  virtual bool CatalogsSupported() const = 0;
  virtual bool SchemasSupported() const = 0;
};

class TDBXMetaDataWriterFactory {
 public:
  // A new writer for the product (the caller frees it); it may fail by throwing.
  virtual TDBXMetaDataWriter* CreateWriter(const std::string& AProductName) = 0;

 protected:
  ~TDBXMetaDataWriterFactory() = default;
};

class TDBXConnectionFactory {
 public:
  // The process-wide factory of metadata writers.
  virtual TDBXMetaDataWriterFactory* MetaDataWriterFactory() = 0;
  // The handler of failures while a connection opens (and of any connection without its own). It
  // answers the handler set before, so that whoever replaces it can put it back.
  virtual TDBXErrorEvent SetOnError(TDBXErrorEvent AHandler) = 0;
  virtual TDBXErrorEvent OnError() const = 0;
  virtual void SetOnTrace(TDBXTraceEvent AHandler) = 0;
  // Opens a connection of the driver named by "DriverName". On failure the error goes to OnError;
  // when that handler returns (or there is none) the call answers none.
  virtual TDBXConnection* GetConnection(const TDBXProperties& AProperties) = 0;

 protected:
  ~TDBXConnectionFactory() = default;
};

}  // namespace dbx4

extern "C" {
// The library's one entry point: its process-wide factory (created on the first call).
typedef dbx4::TDBXConnectionFactory* (*TDBXGetConnectionFactory)(void);
}

#endif
