#pragma once
// Form1, the viewer's window: built from its stored layout (Form1.ui, with
// the player's saved state inside), and the window's event handlers.

#include <QList>
#include <QObject>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace anigif {
class AniGifWidget;
}

namespace anigif::viewer {

class Form1 : public QObject {
    Q_OBJECT
public:
    // Builds the window and its controls; the player restores its animation
    // here. The window is not shown yet.
    explicit Form1(QObject* parent = nullptr);
    ~Form1() override;

    QWidget* window() const { return window_.get(); }

    // The controls. The arrays are ordered by their index, lowest first.
    const QList<anigif::AniGifWidget*>& ucAniGIF() const { return ucAniGIF_; }
    const QList<QPushButton*>& Command1() const { return Command1_; }
    QPushButton* Command2() const { return Command2_; }
    QCheckBox* chkMirror() const { return chkMirror_; }
    QLabel* Label1() const { return Label1_; }
    QLabel* Label2() const { return Label2_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Command1_Click(int Index);
    void chkMirror_Click();
    void Command2_Click();
    void Form_Resize();
    void ucAniGIF_RemoteLoadComplete(int Index, float gifWidth, float gifHeight, bool& Cancel);
    void ucAniGIF_RemoteLoadFailure(int Index);

    std::unique_ptr<QWidget> window_;
    QList<anigif::AniGifWidget*> ucAniGIF_;
    QList<QPushButton*> Command1_;
    QPushButton* Command2_ = nullptr;
    QCheckBox* chkMirror_ = nullptr;
    QLabel* Label1_ = nullptr;
    QLabel* Label2_ = nullptr;
};

}  // namespace anigif::viewer
