#pragma once
// Placement of controls in plain pixels, and the rules that keep them in place when their
// parent changes size: aligned controls in creation order, the others by their anchors.

#include <QRect>
#include <QWidget>

namespace quarvel::kit {

enum Align : int { alNone = 0, alLeft = 1, alTop = 2, alRight = 3, alBottom = 4, alClient = 5 };
enum Anchor : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Puts `control` at `bounds` in its parent and registers it with the parent's layout (in
// call order, which is creation order).
void Place(QWidget* control, const QRect& bounds, int align = alNone, int anchors = akLeft | akTop);

// Applies the layout rules to the children of `parent` now.
void Arrange(QWidget* parent);

}  // namespace quarvel::kit
