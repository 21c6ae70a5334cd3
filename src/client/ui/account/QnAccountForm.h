#pragma once

#include <QString>

class QBoxLayout;
class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMargins;
class QPushButton;
class QVBoxLayout;
class QWidget;

/// Building blocks of the account forms, shared so that the pages look alike: colours, the input
/// rows (an icon cell and a borderless field on #F0F0F0), the accent and outline buttons, error
/// lines and centred rows. Every widget gets the object name the forms select by.
namespace QnAccountForm {

inline constexpr const char kAccent[] = "#DE6F6F";

/// Style sheet of an accent button (white on #DE6F6F, pressed #BF5050, disabled #CCCCCC).
QString accentButtonStyle(int radius = 4);
/// Style sheet of an outline button (accent border and text, filled when pressed, grey disabled).
QString outlineButtonStyle();
/// Style sheet of an input field of the forms.
QString fieldStyle();

QLabel *label(QWidget *parent, const char *name, const QString &text, const QString &style);
QLabel *errorLine(QWidget *parent, const char *name, int height = 30);
QLabel *iconCell(QWidget *parent, const char *name, const QString &image);
QLineEdit *field(QWidget *parent, const char *name, const QString &placeholder, int width);
QPushButton *button(QWidget *parent, const char *name, const QString &text, const QString &style);
QPushButton *imageButton(QWidget *parent, const char *name, const QString &image, int w, int h);
/// A horizontal row that centres one widget (or a layout) between expanding spacers.
QHBoxLayout *centred(QBoxLayout *into, QWidget *widget);
QHBoxLayout *centredLayout(QBoxLayout *into);
/// A framed 327 x 40 row (named frameName) with an icon cell, a field and an optional trailing widget.
QFrame *inputFrame(QWidget *parent, const char *frameName, int width = 327);

/// The frame of an account dialog (name, password, phone number), made by dialogFrame.
struct DialogFrame
{
    QFrame *frame = nullptr;       ///< the white frame that fills the dialog
    QVBoxLayout *column = nullptr; ///< the frame's column; the caller adds its rows below the title
    QPushButton *close = nullptr;  ///< the 12 x 12 close icon at the top right
};

/// Sets an account dialog up: object name = its class name, window title "Dialog", translucent
/// background, frameless and neither movable nor resizable (an NcFramelessHelper, child of the
/// dialog). Fills it with a white frame named frameName with 6 px corners, whose column (no
/// spacing, the given margins) holds the close icon named closeName at the right, titleGap pixels,
/// and the centred 20 px title. The dialog's size stays the caller's.
DialogFrame dialogFrame(QDialog *dialog, const char *frameName, const char *closeName, const QString &title,
                        const QMargins &margins, int titleGap = 0);

} // namespace QnAccountForm
