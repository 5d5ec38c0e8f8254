// Text conversion, diagnostics, attribute values and the shared registry with its logs, and the
// control interface over them.
#include <cstring>
#include <regex>

#include "odbc_standin_driver.h"

namespace QXStandin {

// ---- Text -------------------------------------------------------------------------------------

std::string Utf16ToUtf8(const SQLWCHAR* AText, SQLINTEGER ALength) {
  // ALength counts UTF-16 units, and SQL_NTS makes the code look for the terminating zero instead.
  // A null text, a zero length or another negative length gives an empty string.
  std::string out;
  if (AText == nullptr) return out;
  size_t n = 0;
  if (ALength == SQL_NTS)
    while (AText[n] != 0) ++n;
  else if (ALength > 0)
    n = static_cast<size_t>(ALength);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = AText[i];
    // A high surrogate is joined with its partner only when a low surrogate follows inside the n
    // units, so the lookahead stays within the text. For D83D DE00, c becomes 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600, which the last branch writes as F0 9F 98 80. The ++i in the sum skips
    // the partner. An unpaired surrogate falls through and is written as three bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && AText[i + 1] >= 0xDC00 && AText[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (AText[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& AText) {
  std::u16string out;
  for (size_t i = 0; i < AText.size();) {
    const auto b = static_cast<unsigned char>(AText[i]);
    uint32_t c = b;
    int extra = 0;
    // The lead byte tells how many continuation bytes follow, and its marker bits are masked off.
    // E2 82 AC starts with c = 2 and extra = 2, then grows to 0x82 and to 0x20AC.
    if (b >= 0xF0) c = b & 0x07, extra = 3;
    else if (b >= 0xE0) c = b & 0x0F, extra = 2;
    else if (b >= 0xC0) c = b & 0x1F, extra = 1;
    ++i;
    // The size check ends a sequence cut short by the end of the text, and c then keeps the bits
    // gathered so far.
    for (; extra > 0 && i < AText.size(); --extra, ++i) c = (c << 6) | (static_cast<unsigned char>(AText[i]) & 0x3F);
    // Values beyond 16 bits need a surrogate pair. 0x1F600 less 0x10000 is 0xF600, whose upper
    // bits give D83D and whose lower ten bits give DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Upper(std::string AText) {
  // Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8 characters
  // come through untouched.
  for (char& c : AText)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return AText;
}

bool OutWideBytes(const std::string& AText, SQLPOINTER ABuffer, SQLLEN ABytes, SQLLEN* ALength) {
  const std::u16string wide = Utf8ToUtf16(AText);
  // The length reported is the full one in bytes, without the terminator, even when the copy below
  // is cut, so a caller can size a second buffer from it. The copy relies on SQLWCHAR being as
  // wide as char16_t.
  const SQLLEN full = static_cast<SQLLEN>(wide.size() * sizeof(SQLWCHAR));
  if (ALength != nullptr) *ALength = full;
  // A null buffer is a plain question for the length and counts as success. A buffer too small for
  // even the terminator is left unwritten and counts as truncation.
  if (ABuffer == nullptr || ABytes < static_cast<SQLLEN>(sizeof(SQLWCHAR))) return ABuffer == nullptr;
  // One unit is kept back for the terminator, and the division drops an odd byte. With 6 bytes,
  // room is 2: "abcd" is stored as "ab" and a zero, the length is 8 and the result is false.
  const size_t room = static_cast<size_t>(ABytes) / sizeof(SQLWCHAR) - 1;
  const size_t n = std::min(room, wide.size());
  std::memcpy(ABuffer, wide.data(), n * sizeof(SQLWCHAR));
  static_cast<SQLWCHAR*>(ABuffer)[n] = 0;
  return n == wide.size();
}

bool OutWideChars(const std::string& AText, SQLWCHAR* ABuffer, SQLSMALLINT AChars, SQLSMALLINT* ALength) {
  SQLLEN bytes = 0;
  // The buffer size comes in characters here and goes on in bytes, and the length makes the way
  // back. The local SQLLEN is needed because the caller's variable is only a SQLSMALLINT.
  const bool fits = OutWideBytes(AText, ABuffer, static_cast<SQLLEN>(AChars) * sizeof(SQLWCHAR), &bytes);
  if (ALength != nullptr) *ALength = static_cast<SQLSMALLINT>(bytes / sizeof(SQLWCHAR));
  return fits;
}

// ---- Diagnostics ------------------------------------------------------------------------------

SQLRETURN THandle::Error(const std::string& AState, const std::string& AText, SQLINTEGER ANative) {
  // Records pile up in FDiags in the order they are raised. The constant SQL_ERROR result lets a
  // caller record and fail in one return statement.
  TDiag d;
  d.FState = AState;
  d.FNative = ANative;
  d.FText = "[Quonix][ODBC stand-in]" + AText;
  FDiags.push_back(std::move(d));
  return SQL_ERROR;
}

void THandle::Warn(const std::string& AState, const std::string& AText, SQLINTEGER ANative) {
  // A warning is stored just like an error. Only the return code of the calling function sets them
  // apart, as in WriteAttr, so the SQL_ERROR from here is dropped.
  Error(AState, AText, ANative);
}

// ---- Attributes ---------------------------------------------------------------------------------

std::string TAttrValue::Show() const {
  // This text goes into the attribute log. Pointers appear as a fixed word, so a log entry does
  // not depend on an address.
  switch (FKind) {
    case Ptr: return "ptr";
    case Text: return FText;
    default: return std::to_string(FInt);
  }
}

// Attributes whose values are texts: the current catalog, the trace and translation files, the
// SQL Server old password and the query-notification message text and options.
bool IsTextAttr(SQLINTEGER AAttr) {
  // ReadAttr relies on this list to decide whether it may follow the value as a pointer to
  // characters. An attribute left out has its pointer bits stored as a number or a bare pointer.
  switch (AAttr) {
    case SQL_ATTR_CURRENT_CATALOG:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case 1226:
    case 1234:
    case 1235:
      return true;
    default:
      return false;
  }
}

TAttrValue ReadAttr(SQLINTEGER AAttr, SQLPOINTER AValue, SQLINTEGER ALength) {
  TAttrValue v;
  // The length argument also carries type codes as negative numbers, so a text attribute is read
  // as text only with a real byte count or SQL_NTS. Bytes are turned into characters for InText:
  // 12 bytes become 6.
  if (IsTextAttr(AAttr) && (ALength >= 0 || ALength == SQL_NTS)) {
    v.FKind = TAttrValue::Text;
    v.FText = InText(static_cast<SQLWCHAR*>(AValue),
                     ALength == SQL_NTS ? SQL_NTS : ALength / static_cast<SQLINTEGER>(sizeof(SQLWCHAR)));
  } else if (ALength == SQL_IS_POINTER) {
    v.FKind = TAttrValue::Ptr;
    v.FPtr = AValue;
  } else {
    // For integer attributes the value travels in the pointer argument itself, so its bits are
    // taken and nothing is dereferenced.
    v.FInt = reinterpret_cast<SQLULEN>(AValue);
  }
  return v;
}

SQLRETURN WriteAttr(THandle* AHandle, const TAttrValue& AValue, SQLPOINTER ABuffer, SQLINTEGER ABytes,
                    SQLINTEGER* ALength, size_t AIntBytes) {
  if (AValue.FKind == TAttrValue::Text) {
    SQLLEN full = 0;
    // With a null buffer OutWideBytes answers true, so asking only for the length is a success
    // without a warning.
    const bool fits = OutWideBytes(AValue.FText, ABuffer, ABytes, &full);
    if (ALength != nullptr) *ALength = static_cast<SQLINTEGER>(full);
    if (fits) return SQL_SUCCESS;
    AHandle->Warn("01004", "String data, right truncated");
    return SQL_SUCCESS_WITH_INFO;
  }
  // ABytes plays no part for numbers and pointers. AIntBytes sets the width written, and it must
  // match the caller's variable, since a full SQLULEN stored into a 32-bit one would overwrite its
  // neighbour.
  if (ABuffer != nullptr) {
    if (AValue.FKind == TAttrValue::Ptr)
      *static_cast<SQLPOINTER*>(ABuffer) = AValue.FPtr;
    else if (AIntBytes == sizeof(SQLUINTEGER))
      *static_cast<SQLUINTEGER*>(ABuffer) = static_cast<SQLUINTEGER>(AValue.FInt);
    else
      *static_cast<SQLULEN*>(ABuffer) = AValue.FInt;
  }
  if (ALength != nullptr) *ALength = AValue.FKind == TAttrValue::Ptr ? sizeof(SQLPOINTER) : static_cast<SQLINTEGER>(AIntBytes);
  return SQL_SUCCESS;
}

// ---- Registry and logs ----------------------------------------------------------------------------

TRegistry& Registry() {
  // C++ guards the first initialization against concurrent callers. The contents are guarded
  // separately by FLock, which the functions of this file take before they touch them.
  static TRegistry* registry = new TRegistry;  // lives as long as the library: callbacks may come late
  return *registry;
}

bool EnterCall(THandle* AHandle, const char* AName) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // The call is logged before the failure check, so calls that are made to fail are counted as
  // well.
  r.FCalls.emplace_back(AName);
  // The name must equal the one given to qxodbc_fail_next exactly. A planned failure serves one
  // call: it is recorded on the handle, removed with its native code, and reported as true. With a
  // null handle it is still used up, but no diagnostic is recorded.
  auto it = r.FFailures.find(AName);
  if (it == r.FFailures.end()) return false;
  const auto native = r.FFailureNatives.find(AName);
  if (AHandle != nullptr)
    AHandle->Error(it->second.first, it->second.second, native == r.FFailureNatives.end() ? 0 : native->second);
  if (native != r.FFailureNatives.end()) r.FFailureNatives.erase(native);
  r.FFailures.erase(it);
  return true;
}

void LogAttr(THandle* AHandle, const char* AScope, SQLINTEGER AAttr, const TAttrValue& AValue, bool AConnected,
             int ARecord) {
  (void)AHandle;
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // The log entry holds a bare pointer to this text. Keeping each string behind its own unique_ptr
  // leaves its address unchanged when the vector grows, and the text must be pushed before the
  // entry that points to it.
  r.FAttrLogTexts.push_back(std::make_unique<std::string>(AValue.Show()));
  r.FAttrLog.push_back({AScope, static_cast<int>(AAttr), ARecord, r.FAttrLogTexts.back()->c_str(), AConnected ? 1 : 0});
}

void OverrideColumns(const std::string& AText, std::vector<TColumn>& AColumns) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // Overrides apply in the order they were added, so a later one wins for the same field. The
  // pattern may match anywhere in the statement text, in either case.
  for (const TColumnOverride& o : r.FColumnOverrides) {
    // Columns count from 1, and qxodbc_override_column refuses lower numbers, so the subtraction
    // below cannot wrap. It has also compiled the pattern once already, so a malformed one does
    // not get this far.
    if (o.FColumn > AColumns.size() || !std::regex_search(AText, std::regex(o.FPattern, std::regex::icase))) continue;
    TColumn& c = AColumns[o.FColumn - 1];
    // Zero or an empty name means "leave as it is", so one override can change just the type, the
    // name or one attribute.
    if (o.FSqlType != 0) c.FSqlType = o.FSqlType;
    if (!o.FTypeName.empty()) c.FTypeName = o.FTypeName;
    if (o.FAttribute != 0) c.FVendor[o.FAttribute] = o.FValue;
  }
}

}  // namespace QXStandin

// ---- The control interface -------------------------------------------------------------------------

using namespace QXStandin;

namespace {
// The result is the full length, not the number of bytes copied, so a result of ASize or more
// tells the caller that the text was cut. "SQLite" with ASize 4 stores "SQL" and a zero and
// returns 6. A null buffer only asks for the length.
int CopyOut(const std::string& AText, char* ABuf, int ASize) {
  if (ABuf != nullptr && ASize > 0) {
    const size_t n = std::min(AText.size(), static_cast<size_t>(ASize - 1));
    std::memcpy(ABuf, AText.data(), n);
    ABuf[n] = 0;
  }
  return static_cast<int>(AText.size());
}
}  // namespace

extern "C" {

QX_EXPORT void qxodbc_reset(void) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  r.FPersonaOverrides.clear();
  r.FCalls.clear();
  r.FAttrLog.clear();
  // The entries handed out by qxodbc_attr_entry point into these strings, so their text pointers
  // must not be used after a reset.
  r.FAttrLogTexts.clear();
  r.FPasswords.clear();
  r.FFailures.clear();
  r.FFailureNatives.clear();
  r.FCatalogRows.clear();
  r.FHandlers.clear();
  r.FColumnOverrides.clear();
  // The sources themselves and their connections stay. Only their queues, services and
  // subscriptions are emptied.
  for (auto& [name, source] : r.FSources) {
    source->FQueues.clear();
    source->FServices.clear();
    source->FSubscriptions.clear();
  }
}

QX_EXPORT int qxodbc_add_handler(const char* pattern, const char* kind, const char* arg) {
  if (pattern == nullptr || kind == nullptr) return -1;
  try {
    // Compiling the pattern here turns a malformed one into -1 at once, before it is stored and
    // used for matching, and keeps the exception from crossing the C interface.
    std::regex check(pattern, std::regex::icase);
  } catch (const std::regex_error&) {
    return -1;
  }
  THandler h;
  h.FPattern = pattern;
  // Building a std::string from a null pointer is undefined, so a missing argument becomes an
  // empty text, which "count" reads as 0.
  const std::string text = arg == nullptr ? "" : arg;
  const std::string k = kind;
  if (k == "rewrite") {
    h.FKind = THandler::Rewrite;
    h.FText = text;
  } else if (k == "count") {
    h.FKind = THandler::Count;
    h.FCount = std::atol(text.c_str());
  } else if (k == "error" || k == "info") {
    // STATE|native|text, then optionally |severity|state|line|procedure|server
    std::vector<std::string> parts;
    // Empty fields between bars are kept, so positions hold. "42000|50|Oops" gives three parts,
    // and at the last one no bar is found and substr takes the rest. The message text itself
    // cannot contain a bar.
    for (size_t from = 0;;) {
      const size_t bar = text.find('|', from);
      parts.push_back(text.substr(from, bar == std::string::npos ? bar : bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    if (parts.size() < 3) return -1;
    // After the check for the three required parts, the list is brought to exactly eight. Missing
    // ones become empty, which atoi reads as 0, and extra ones are dropped.
    parts.resize(8);
    h.FKind = k == "error" ? THandler::Error : THandler::Info;
    h.FDiag.FState = parts[0];
    h.FDiag.FNative = std::atoi(parts[1].c_str());
    h.FDiag.FText = parts[2];
    h.FDiag.FSeverity = std::atoi(parts[3].c_str());
    h.FDiag.FMsgState = std::atoi(parts[4].c_str());
    h.FDiag.FLine = std::atoi(parts[5].c_str());
    h.FDiag.FProcedure = parts[6];
    h.FDiag.FServer = parts[7];
  } else {
    return -1;
  }
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  r.FHandlers.push_back(std::move(h));
  return 0;
}

QX_EXPORT int qxodbc_override_column(const char* pattern, int column, int sql_type, const char* type_name,
                                     int attribute, const char* value) {
  if (pattern == nullptr || column < 1) return -1;
  try {
    std::regex check(pattern, std::regex::icase);
  } catch (const std::regex_error&) {
    return -1;
  }
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // Null texts are stored as empty and zeros are kept, which OverrideColumns takes as no change to
  // the type name, SQL type or attribute.
  r.FColumnOverrides.push_back({pattern, static_cast<size_t>(column), static_cast<SQLSMALLINT>(sql_type),
                                type_name ? type_name : "", static_cast<SQLUSMALLINT>(attribute), value ? value : ""});
  return 0;
}

QX_EXPORT int qxodbc_persona_set(const char* persona, const char* name,
                                                               const char* value) {
  if (persona == nullptr || name == nullptr || FindPersona(persona) == nullptr) return -1;
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // Overrides live apart from the persona's own values. Removing one, or a reset, brings the
  // original value back in qxodbc_persona_get.
  if (value == nullptr)
    r.FPersonaOverrides[persona].erase(name);
  else
    r.FPersonaOverrides[persona][name] = value;
  return 0;
}

QX_EXPORT int qxodbc_persona_get(const char* persona, const char* name, char* buf,
                                                               int size) {
  const TValues* p = persona == nullptr || name == nullptr ? nullptr : FindPersona(persona);
  if (p == nullptr) return -1;
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // An override wins over the persona's own value. -1 means an unknown persona or name, while an
  // empty value returns 0.
  auto o = r.FPersonaOverrides.find(persona);
  if (o != r.FPersonaOverrides.end()) {
    auto v = o->second.find(name);
    if (v != o->second.end()) return CopyOut(v->second, buf, size);
  }
  auto v = p->find(name);
  return v == p->end() ? -1 : CopyOut(v->second, buf, size);
}

QX_EXPORT void qxodbc_fail_next(const char* call, const char* state, const char* text) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // A null state cancels the planned failure. There is one slot per call name, so a second plan
  // replaces the first and does not queue behind it.
  if (state == nullptr)
    r.FFailures.erase(call);
  else
    r.FFailures[call] = {state, text == nullptr ? "" : text};
}

QX_EXPORT void qxodbc_fail_next_native(const char* call, const char* state, int native, const char* text) {
  // This takes and releases the registry lock itself, so it runs before the lock is taken here.
  qxodbc_fail_next(call, state, text);
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  if (state == nullptr)
    r.FFailureNatives.erase(call);
  else
    r.FFailureNatives[call] = native;
}

QX_EXPORT void qxodbc_catalog_rows(const char* call, const char* rows) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // Null removes the entry, while an empty text is stored as an entry of its own.
  if (rows == nullptr)
    r.FCatalogRows.erase(call);
  else
    r.FCatalogRows[call] = rows;
}

QX_EXPORT void qxodbc_add_user(const char* user, const char* password) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  // Adding a user again replaces the password, and a null password is stored as an empty one.
  r.FPasswords[user] = password == nullptr ? "" : password;
}

QX_EXPORT int qxodbc_user_password(const char* user, char* buf, int size) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  auto it = r.FPasswords.find(user);
  // -1 means an unknown user, which keeps it apart from an empty password with length 0.
  return it == r.FPasswords.end() ? -1 : CopyOut(it->second, buf, size);
}

QX_EXPORT int qxodbc_call_count(void) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  return static_cast<int>(r.FCalls.size());
}

QX_EXPORT const char* qxodbc_call_name(int index) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  return index < 0 || static_cast<size_t>(index) >= r.FCalls.size() ? nullptr : r.FCalls[index].c_str();
}

QX_EXPORT int qxodbc_calls_of(const char* call) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  int n = 0;
  // The comparison is exact and case-sensitive, and each match adds 1.
  for (const std::string& c : r.FCalls) n += c == call;
  return n;
}

QX_EXPORT int qxodbc_attr_count(void) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  return static_cast<int>(r.FAttrLog.size());
}

// The entry is copied out, but its value text still belongs to the registry. Valid indexes run
// from 0 to qxodbc_attr_count less one.
QX_EXPORT int qxodbc_attr_entry(int index, QXOdbcAttrLogEntry* entry) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  if (index < 0 || static_cast<size_t>(index) >= r.FAttrLog.size() || entry == nullptr) return -1;
  *entry = r.FAttrLog[index];
  return 0;
}

QX_EXPORT int qxodbc_connections(const char* database) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.FLock);
  auto it = r.FSources.find(database);
  // An unknown database also answers 0, so the result does not tell it from one without
  // connections.
  return it == r.FSources.end() ? 0 : static_cast<int>(it->second->FConnections.size());
}

}  // extern "C"
