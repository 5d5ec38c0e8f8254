/*
 * Builds the option frame for fetch settings and moves values between its controls and a
 * TQXFetchOptions. The constructor makes the controls panel by panel; after that LoadFrom shows an
 * options object, and SaveTo gathers what the controls hold in a TWriter whose Apply does the
 * assigning at the end. Enumerated options travel as plain list positions, and the two item sets
 * as three check boxes each, through ShowItems and ItemsOf. SaveTo compares the controls with the
 * object it is given, so LoadFrom has to fill the frame from that object first.
 */
#include "uQXGUIxFormsfFetchOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "uQXStanOption.h"

namespace Quonix {

namespace {

// The set starts empty, so a cleared box means its item is absent: Blobs and Meta checked with
// Details clear gives fiBlobs and fiMeta. SaveTo uses it twice, for the items to fetch and the
// items to cache.
TQXFetchItems ItemsOf(QCheckBox* ABlobs, QCheckBox* ADetails, QCheckBox* AMeta) {
  TQXFetchItems items;
  if (ABlobs->isChecked()) items.Include(TQXFetchItem::fiBlobs);
  if (ADetails->isChecked()) items.Include(TQXFetchItem::fiDetails);
  if (AMeta->isChecked()) items.Include(TQXFetchItem::fiMeta);
  return items;
}

// The inverse of ItemsOf, with the boxes in the same order. Each box is set either way, so no
// check stays behind from an earlier load. An item without a box here would be missing from the
// set ItemsOf rebuilds.
void ShowItems(TQXFetchItems AItems, QCheckBox* ABlobs, QCheckBox* ADetails, QCheckBox* AMeta) {
  ABlobs->setChecked(AItems.Contains(TQXFetchItem::fiBlobs));
  ADetails->setChecked(AItems.Contains(TQXFetchItem::fiDetails));
  AMeta->setChecked(AItems.Contains(TQXFetchItem::fiMeta));
}

}  // namespace

TfrmQXGUIxFormsFetchOptions::TfrmQXGUIxFormsFetchOptions(QWidget* AParent)
    : TQXGUIxFormsOptionFrame(QStringLiteral("Fetch Options"), AParent) {
  setObjectName(QStringLiteral("frmQXGUIxFormsFetchOptions"));
  QFrame* general = AddPanel("fo_GroupBox1", QStringLiteral(" General Fetching"));
  // The names must stand in the order of the enumerators, here and in the other three lists:
  // LoadFrom and SaveTo convert between enumerator and list position by a cast alone, so a name
  // put in the middle would shift the meaning of those after it.
  fo_cbxMode = AddCombo(general, "fo_cbxMode", QStringLiteral("&Mode:"),
                        {"fmManual", "fmOnDemand", "fmAll", "fmExactRecsMax"}, false);
  fo_cbxCursor = AddCombo(general, "fo_cbxCursor", QStringLiteral("&Cursor kind:"),
                          {"ckAutomatic", "ckDefault", "ckDynamic", "ckStatic", "ckForwardOnly"}, false);
  fo_cbUnidirectional = AddCheck(general, "fo_cbUnidirectional", QStringLiteral("&Unidirectional dataset"));
  fo_edtRowSetSize = AddEdit(general, "fo_edtRowSetSize", QStringLiteral("&Rowset size:"));
  fo_edtRecsMax = AddEdit(general, "fo_edtRecsMax", QStringLiteral("Maximum records &to fetch:"));
  fo_cbAutoClose = AddCheck(general, "fo_cbAutoClose", QStringLiteral("C&lose command after all data is fetched"));
  fo_cbxFetchAll = AddCombo(general, "fo_cbxFetchAll", QStringLiteral("Enable All &Records\nfetching:"),
                            {"afAll", "afTruncate", "afDisable"}, false);
  fo_cbxRecordCountMode = AddCombo(general, "fo_cbxRecordCountMode", QStringLiteral("&Record \ncount mode:"),
                                   {"cmVisible", "cmFetched", "cmTotal"}, false);
  QFrame* items = AddPanel("fo_gbItems", QStringLiteral(" Items To Fetch"));
  fo_cbIBlobs = AddCheck(items, "fo_cbIBlobs", QStringLiteral("&Blobs"));
  fo_cbIDetails = AddCheck(items, "fo_cbIDetails", QStringLiteral("De&tails"));
  fo_cbIMeta = AddCheck(items, "fo_cbIMeta", QStringLiteral("Meta&data"));
  QFrame* cache = AddPanel("fo_gbCache", QStringLiteral(" Items To Cache"));
  fo_cbCBlobs = AddCheck(cache, "fo_cbCBlobs", QStringLiteral("&Blobs"));
  fo_cbCDetails = AddCheck(cache, "fo_cbCDetails", QStringLiteral("&Details"));
  fo_cbCMeta = AddCheck(cache, "fo_cbCMeta", QStringLiteral("&Metadata"));
  QFrame* detail = AddPanel("fo_gbMasterDetail", QStringLiteral(" Master-Detail"));
  fo_edtDetailDelay = AddEdit(detail, "fo_edtDetailDelay", QStringLiteral("&Detail delay (ms):"));
  fo_cbDetailOptimize = AddCheck(detail, "fo_cbDetailOptimize", QStringLiteral("Detail &optimization"));
  fo_cbDetailCascade = AddCheck(detail, "fo_cbDetailCascade", QStringLiteral("Detail &cascading updates"));
  QFrame* live = AddPanel("fo_gbLiveDataWindow", QStringLiteral("Live Data Window"));
  fo_cbLiveWindowParanoic = AddCheck(live, "fo_cbLiveWindowParanoic", QStringLiteral("&Paranoic checking"));
  fo_cbLiveWindowFastFirst = AddCheck(live, "fo_cbLiveWindowFastFirst", QStringLiteral("Optimize for first record"));
}

void TfrmQXGUIxFormsFetchOptions::LoadFrom(TQXFetchOptions* AOpts) {
  // Must exist before the first control is touched and last to the end of the method, or filling
  // the frame could pass for an edit by the user.
  TModifiedLock lock(this);
  // The enumerator's ordinal is the list position: a mode with ordinal 2 selects the third name,
  // fmAll.
  fo_cbxMode->setCurrentIndex(static_cast<int>(AOpts->GetMode()));
  fo_cbxCursor->setCurrentIndex(static_cast<int>(AOpts->GetCursorKind()));
  fo_cbUnidirectional->setChecked(AOpts->GetUnidirectional());
  ShowInteger(fo_edtRowSetSize, AOpts->GetRowsetSize());
  ShowInteger(fo_edtRecsMax, AOpts->GetRecsMax());
  fo_cbAutoClose->setChecked(AOpts->GetAutoClose());
  fo_cbxFetchAll->setCurrentIndex(static_cast<int>(AOpts->GetAutoFetchAll()));
  fo_cbxRecordCountMode->setCurrentIndex(static_cast<int>(AOpts->GetRecordCountMode()));
  ShowItems(AOpts->GetItems(), fo_cbIBlobs, fo_cbIDetails, fo_cbIMeta);
  ShowItems(AOpts->GetCache(), fo_cbCBlobs, fo_cbCDetails, fo_cbCMeta);
  ShowInteger(fo_edtDetailDelay, AOpts->GetDetailDelay());
  fo_cbDetailOptimize->setChecked(AOpts->GetDetailOptimize());
  fo_cbDetailCascade->setChecked(AOpts->GetDetailCascade());
  fo_cbLiveWindowParanoic->setChecked(AOpts->GetLiveWindowParanoic());
  fo_cbLiveWindowFastFirst->setChecked(AOpts->GetLiveWindowFastFirst());
}

void TfrmQXGUIxFormsFetchOptions::SaveTo(TQXFetchOptions* AOpts) {
  using O = TQXFetchOptions;
  TWriter w;
  // A combo box without a valid choice gives a negative index; the option is then left out of the
  // writer and keeps its value.
  if (int i = ComboIndex(fo_cbxMode); i >= 0) w.Value(AOpts, &O::GetMode, &O::SetMode, static_cast<TQXFetchMode>(i));
  if (int i = ComboIndex(fo_cbxCursor); i >= 0)
    w.Value(AOpts, &O::GetCursorKind, &O::SetCursorKind, static_cast<TQXCursorKind>(i));
  w.Value(AOpts, &O::GetUnidirectional, &O::SetUnidirectional, fo_cbUnidirectional->isChecked());
  w.Value(AOpts, &O::GetRowsetSize, &O::SetRowsetSize, static_cast<int32_t>(ReadInteger(fo_edtRowSetSize)));
  w.Value(AOpts, &O::GetRecsMax, &O::SetRecsMax, static_cast<int32_t>(ReadInteger(fo_edtRecsMax)));
  w.Value(AOpts, &O::GetAutoClose, &O::SetAutoClose, fo_cbAutoClose->isChecked());
  if (int i = ComboIndex(fo_cbxFetchAll); i >= 0)
    w.Value(AOpts, &O::GetAutoFetchAll, &O::SetAutoFetchAll, static_cast<TQXAutoFetchAll>(i));
  if (int i = ComboIndex(fo_cbxRecordCountMode); i >= 0)
    w.Value(AOpts, &O::GetRecordCountMode, &O::SetRecordCountMode, static_cast<TQXRecordCountMode>(i));
  // The writer sees the set as one value: clearing just the Blobs box assigns a whole new set, not
  // a single item.
  w.Value(AOpts, &O::GetItems, &O::SetItems, ItemsOf(fo_cbIBlobs, fo_cbIDetails, fo_cbIMeta));
  w.Value(AOpts, &O::GetCache, &O::SetCache, ItemsOf(fo_cbCBlobs, fo_cbCDetails, fo_cbCMeta));
  w.Value(AOpts, &O::GetDetailDelay, &O::SetDetailDelay, static_cast<int32_t>(ReadInteger(fo_edtDetailDelay)));
  w.Value(AOpts, &O::GetDetailOptimize, &O::SetDetailOptimize, fo_cbDetailOptimize->isChecked());
  w.Value(AOpts, &O::GetDetailCascade, &O::SetDetailCascade, fo_cbDetailCascade->isChecked());
  w.Value(AOpts, &O::GetLiveWindowParanoic, &O::SetLiveWindowParanoic, fo_cbLiveWindowParanoic->isChecked());
  w.Value(AOpts, &O::GetLiveWindowFastFirst, &O::SetLiveWindowFastFirst, fo_cbLiveWindowFastFirst->isChecked());
  // Has to stay last, after every ReadInteger had its chance to raise.
  w.Apply();
}

}  // namespace Quonix
