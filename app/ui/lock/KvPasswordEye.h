// KvPasswordEye: the "Display password" eye button of a masked password box.
// The eye sits at the right end of the box; while it is checked the box shows
// its text in the clear, and unchecking masks it again. The box's text is
// never copied anywhere by the eye.
#pragma once

class QAction;
class QLineEdit;
class QString;

// Masks the box and gives it an eye action named objectName (so tests and
// the screenshots can find it), with the tooltip text.
QAction* AddPasswordEye(QLineEdit* box, const QString& objectName, const QString& tooltip);
