// A scroll area of collapsible sections: each panel added becomes a section whose header shows
// the panel's window title beside a plus/minus glyph, and whose body is the panel, hidden and
// disabled while closed. A frame added becomes a bold header line with its title, followed by a
// section for each of its panels. Sections start closed.
//
// Keys on a section's glyph: space toggles, "+" opens, "-" closes, "*" opens every section and
// "/" closes every section. The wheel scrolls one line per notch (sideways with Shift). The
// state is a text of one character per item in order: "X" for an open section, a blank for a
// closed one and for every frame header.
#pragma once

#include <QList>
#include <QScrollArea>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace Quonix {

class QXPanelTree : public QScrollArea {
 public:
  explicit QXPanelTree(QWidget* AParent = nullptr);
  ~QXPanelTree() override;

  // The tree takes the panels into its sections (they become the tree's descendants).
  void addFrame(const QString& ATitle, const QList<QWidget*>& APanels);
  void addPanel(QWidget* APanel);

  int ItemCount() const { return static_cast<int>(FItems.size()); }
  bool IsFrameHeader(int AItem) const;
  bool IsExpanded(int AItem) const;
  // Nothing for a frame header or when the section is already so.
  void SetExpanded(int AItem, bool AValue);
  void ChangeAllState(bool AExpand);
  QString GetState() const;
  // Opens exactly the sections whose character is "X"; characters past the items are ignored.
  void SetState(const QString& AValue);
  // The focusable glyph holder of a section (nil for a frame header), and an item's caption.
  QWidget* GlyphHolder(int AItem) const;
  QLabel* Caption(int AItem) const;

 protected:
  void wheelEvent(QWheelEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  struct TItem;
  void AddItem(QWidget* APanel, const QString& ACaption, bool AFrameHeader);
  TItem* ItemOf(QObject* AWatched) const;
  void ColourCaption(TItem& AItem, bool AHot) const;
  QWidget* FBody;
  QVBoxLayout* FLayout;
  std::vector<std::unique_ptr<TItem>> FItems;
};

}  // namespace Quonix
