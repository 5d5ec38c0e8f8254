// The grid model of the library's datasets: the rows are those of the dataset's source view (what
// the dataset shows), more come from the source a rowset at a time as the user scrolls towards the
// end, and a cell is read from its row in the view without moving the dataset's record.
#pragma once

#include "QXDataSetModel.h"
#include "uQXCompDataSet.h"

namespace Quonix {

class TQXGUIxDataSetModel : public QXDataSetModel {
 public:
  explicit TQXGUIxDataSetModel(TQXDataSet* ADataSet, QObject* AParent = nullptr);

 protected:
  int FetchedCount() const override;
  // Until the source has given its last row.
  bool CanFetchMore() const override;
  void FetchMore() override;
  String CellText(int ARow, TField* AField, bool ADisplay) const override;

 private:
  TQXDataSet* FDataSet;
};

}  // namespace Quonix
