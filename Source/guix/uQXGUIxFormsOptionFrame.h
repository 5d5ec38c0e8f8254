// What the option frames share: a frame whose hint names its group and whose direct children are
// captioned panels (a panel tree takes them as its sections through addFrame), the change
// notification that stays silent while the frame loads, and the write-back that reads and checks
// every control before it assigns anything, so a bad entry leaves the options as they were.
#pragma once

#include <QWidget>
#include <climits>
#include <functional>
#include <vector>

#include "RtlTypes.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QFrame;
class QLineEdit;

namespace Quonix {

class TQXGUIxFormsOptionFrame : public QWidget {
 public:
  // AHint: the group title ("Fetch Options", ...), the frame's tool tip and hint.
  explicit TQXGUIxFormsOptionFrame(const QString& AHint, QWidget* AParent = nullptr);

  QString GetHint() const { return toolTip(); }
  // The captioned panels in their order (their window titles are the captions).
  QList<QWidget*> Panels() const { return FPanels; }

  // Fired with the frame after each change the user makes, never while the frame loads.
  std::function<void(QWidget* ASender)> OnModified;

 protected:
  // Set for the lifetime of the object: no change notification leaves the frame.
  class TModifiedLock {
   public:
    explicit TModifiedLock(TQXGUIxFormsOptionFrame* AFrame) : FFrame(AFrame), FWas(AFrame->FModifiedLocked) {
      FFrame->FModifiedLocked = true;
    }
    ~TModifiedLock() { FFrame->FModifiedLocked = FWas; }

   private:
    TQXGUIxFormsOptionFrame* FFrame;
    bool FWas;
  };

  // A write-back in two steps: every control is read and checked while the assignments are
  // collected, and only then are they made.
  class TWriter {
   public:
    void Add(std::function<void()> AAssign) { FAssigns.push_back(std::move(AAssign)); }
    void Apply() {
      for (const auto& assign : FAssigns) assign();
    }
    // The getter may be a base class's, the setter the object's own class's.
    template <class O, class G, class S, class T, class A>
    void Value(O* AOpts, T (G::*AGet)() const, void (S::*ASet)(A), const T& AValue) {
      if ((AOpts->*AGet)() != AValue) Add([AOpts, ASet, AValue] { (AOpts->*ASet)(AValue); });
    }

   private:
    std::vector<std::function<void()>> FAssigns;
  };

  // A panel captioned ACaption with a form layout, added after the others.
  QFrame* AddPanel(const char* AName, const QString& ACaption);
  static QFormLayout* PanelLayout(QFrame* APanel);
  QCheckBox* AddCheck(QFrame* APanel, const char* AName, const QString& ACaption);
  // Items in ordinal order; AList: a drop-down list without free text.
  QComboBox* AddCombo(QFrame* APanel, const char* AName, const QString& ALabel, const QStringList& AItems,
                      bool AList);
  QLineEdit* AddEdit(QFrame* APanel, const char* AName, const QString& ALabel, const QString& AText = QString());

  // The item whose text the combo box shows, or -1 for a typed text in no item.
  static int ComboIndex(QComboBox* ACombo);
  // The edit's text as an integer of AMin to AMax; EConvertError naming the control when it holds
  // none or one out of range.
  static int64_t ReadInteger(QLineEdit* AEdit, int64_t AMin = INT32_MIN, int64_t AMax = INT32_MAX);
  static String ReadText(QLineEdit* AEdit);
  static void ShowInteger(QLineEdit* AEdit, int64_t AValue);
  static void ShowText(QLineEdit* AEdit, const String& AValue);

  // OnModified, unless the frame is loading.
  void Change();

  bool FModifiedLocked = false;

 private:
  QList<QWidget*> FPanels;
};

}  // namespace Quonix
