// The Oracle command's LOB values: a column's LOB read through its locator straight into the
// row's BLOB storage (or through the command's buffer when a map rule changed its type), input
// values written into the temporary LOB of their element, output values read back whole. A
// character LOB's length counts characters: the room is the client set's widest character times
// that, and the value ends at the bytes that arrived.
#include <algorithm>

#include "uQXDatSManager.h"
#include "uQXPhysOracle.h"

namespace Quonix {

namespace {

using T = TQXDataType;
using DT = TOCIVarDataType;

bool IsFile(DT AType) { return AType == DT::otCFile || AType == DT::otBFile; }
bool IsWide(T AType) { return AType == T::dtWideString || AType == T::dtWideMemo || AType == T::dtWideHMemo; }
ub4 CharBytes(T AType) { return IsWide(AType) ? 2 : 1; }

}  // namespace

std::unique_ptr<TOCILobLocator> TQXPhysOracleCommand::ElementLocator(TQXOraVarInfoRec& AInfo, ub4 AElement) {
  void* descriptor = nullptr;
  ub4 size = 0;
  if (!AInfo.FVar->GetData(AElement, &descriptor, size) || !descriptor) return nullptr;
  TOCIService* service = GetOraConnection()->GetService();
  if (IsFile(AInfo.FOOutputType)) return TOCIExtLocator::CreateUseHandle(service, descriptor);
  std::unique_ptr<TOCILobLocator> lob = TOCIIntLocator::CreateUseHandle(service, descriptor);
  lob->SetNational(AInfo.FOOutputType == DT::otNCLOB);
  return lob;
}

TQXPhysOracleCommand::TLobRead TQXPhysOracleCommand::ReadLob(TOCILobLocator& ALob,
                                                             const std::function<void*(ub4)>& ARoom) {
  // A file is opened for the read and closed after it when it was not open before.
  const bool file = dynamic_cast<TOCIExtLocator*>(&ALob) != nullptr;
  const bool opened = file && !ALob.GetIsOpen();
  if (opened) ALob.Open(true);
  TLobRead read;
  try {
    const ub4 length = ALob.GetLength();
    const ub4 room = ALob.GetReadRoom(length);
    read.FData = ARoom(room);
    if (length > 0) ALob.Read(read.FData, room, length, 1, &read.FBytes);
  } catch (...) {
    if (opened) ALob.Close();
    throw;
  }
  if (opened) ALob.Close();
  return read;
}

bool TQXPhysOracleCommand::LobRecoded(const TQXOraVarInfoRec& AInfo) const {
  return AInfo.FOOutputType == DT::otCLOB && GetOraConnection()->GetEnv()->GetDataEncoder()->HasCharset();
}

TQXPhysOracleCommand::TLobRead TQXPhysOracleCommand::ReadLobValue(TQXOraVarInfoRec& AInfo, TOCILobLocator& ALob) {
  TLobRead read = ReadLob(ALob, [&](ub4 ARoom) { return FBuffer->Check(ARoom + sizeof(char16_t)); });
  if (LobRecoded(AInfo) && read.FBytes > 0) {
    void* converted = nullptr;
    read.FBytes = static_cast<ub4>(GetOraConnection()->GetEnv()->GetDataEncoder()->FromCharset(
        read.FData, static_cast<int32_t>(read.FBytes), converted));
    read.FData = converted;
  }
  return read;
}

void TQXPhysOracleCommand::StoreLobColumn(TQXDatSRow* ARow, int AColumn, TQXOraVarInfoRec& AInfo, ub4 AElement) {
  std::unique_ptr<TOCILobLocator> lob = ElementLocator(AInfo, AElement);
  if (!lob) return;
  const ub4 unit = CharBytes(AInfo.FOutputType);
  // The bytes go straight into the row unless they change on the way: the text of a set other
  // than UTF-8 becomes UTF-8, and a map rule's type its own form.
  if (AInfo.FOutputType == AInfo.FDestType && !LobRecoded(AInfo)) {
    bool direct = false;
    TLobRead read;
    try {
      read = ReadLob(*lob, [&](ub4 ARoom) -> void* {
        // An empty LOB is a value, not a null: it takes the empty value below.
        if (ARoom == 0) return nullptr;
        direct = true;
        return ARow->BeginDirectWriteBlob(AColumn, ARoom / unit);
      });
    } catch (...) {
      if (direct) ARow->EndDirectWriteBlob(AColumn, 0);
      throw;
    }
    if (direct && read.FBytes > 0)
      ARow->EndDirectWriteBlob(AColumn, read.FBytes / unit);
    else
      ARow->SetData(AColumn, u"", 0);
    return;
  }
  TLobRead read = ReadLobValue(AInfo, *lob);
  void* data = read.FData;
  uint32_t size = read.FBytes / unit;
  if (AInfo.FOutputType != AInfo.FDestType) ConvertValue(AInfo.FOutputType, AInfo.FDestType, data, size, true);
  ARow->SetData(AColumn, data, size);
}

void TQXPhysOracleCommand::WriteLobValue(TQXOraVarInfoRec& AInfo, ub4 AElement, const void* AData, uint32_t ALength,
                                         bool AReturned) {
  if (IsFile(AInfo.FOOutputType)) Error(1307, {AInfo.FExtName});
  TOCIService* service = GetOraConnection()->GetService();
  const auto locator = [&]() -> std::unique_ptr<TOCILobLocator> {
    void* descriptor = nullptr;
    ub4 size = 0;
    AInfo.FVar->GetData(AElement, &descriptor, size);
    return descriptor ? TOCIIntLocator::CreateUseHandle(service, descriptor) : nullptr;
  };
  std::unique_ptr<TOCILobLocator> lob = locator();
  // Without a temporary LOB (a client before 8.1, a direction that takes none) the value has
  // nowhere to go.
  if (!lob || !lob->GetIsInit()) QXCapabilityNotSupported(this, {u"Phys", GetDriverID()});
  if (AReturned) {
    // The row's LOB: an UPDATE returns its current value, which the new one replaces.
    static_cast<TOCIIntLocator&>(*lob).Trim(0);
  } else if (FBindVarsDirty) {
    // The elements live on between executions. An in out one may have come back holding another
    // LOB (a row's), which is never written: the element gets a temporary LOB anew; the value
    // its own temporary LOB held goes.
    if (!static_cast<TOCIIntLocator&>(*lob).GetIsTemporary()) {
      AInfo.FVar->ResetBuffer(static_cast<int>(AElement) + 1, static_cast<int>(AElement));
      lob = locator();
    } else {
      static_cast<TOCIIntLocator&>(*lob).Trim(0);
    }
  }
  lob->SetNational(AInfo.FOOutputType == DT::otNCLOB);
  AInfo.FVar->SetIsNull(AElement, false);
  uint32_t bytes = ALength * CharBytes(AInfo.FOutputType);
  if (bytes == 0) return;
  if (LobRecoded(AInfo)) {
    void* converted = nullptr;
    bytes = static_cast<uint32_t>(GetOraConnection()->GetEnv()->GetDataEncoder()->ToCharset(
        AData, static_cast<int32_t>(bytes), converted, AInfo.FVar->GetDumpLabel()));
    AData = converted;
  }
  static_cast<TOCIIntLocator&>(*lob).Write(AData, bytes, 1);
}

void TQXPhysOracleCommand::GetLobParamValue(TQXOraVarInfoRec& AInfo, TQXParam* AParam, int AValueIndex,
                                            ub4 AElement) {
  std::unique_ptr<TOCILobLocator> lob = ElementLocator(AInfo, AElement);
  if (!lob) {
    AParam->Clear(AValueIndex);
    return;
  }
  TLobRead read = ReadLobValue(AInfo, *lob);
  void* data = read.FData;
  uint32_t size = read.FBytes / CharBytes(AInfo.FOutputType);
  if (AInfo.FOutputType != AInfo.FSrcType) {
    ConvertValue(AInfo.FOutputType, AInfo.FSrcType, data, size, false);
    AParam->SetData(data, static_cast<int32_t>(size), AValueIndex);
    return;
  }
  AParam->SetBlobRawData(static_cast<int32_t>(size), data, AValueIndex);
}

}  // namespace Quonix
