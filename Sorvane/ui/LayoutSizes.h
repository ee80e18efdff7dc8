#pragma once

class QWidget;

namespace sorvane {

// A layout keeps the sizes it last worked out, and a widget's parent layout learns of a change only once the
// widget's own layout has run, one level per turn of the event loop. Asking a size at once after changing a
// widget deep inside would read the old answers of the levels in between; this forgets them, from `widget`
// up to and including `top`, so the sizes asked next describe what is there now.
void forgetLayoutSizesUpTo(QWidget& widget, QWidget& top);

} // namespace sorvane
