#include "ui/common/WSelectAll.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

namespace {

// The selection is made once the control has handled the press itself, which would otherwise
// move the caret and drop the selection again.
template <typename TEdit> class TSelectAllFilter : public QObject {
public:
    TSelectAllFilter(TEdit& Edit, QObject* Watched) : QObject(&Edit), FEdit(&Edit) {
        Watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonPress) {
            QPointer<TEdit> edit = FEdit;
            QTimer::singleShot(0, FEdit, [edit] {
                if (edit) edit->selectAll();
            });
        }
        return false;
    }

private:
    TEdit* FEdit;
};

} // namespace

void SelectAllOnClick(QLineEdit& Edit) {
    new TSelectAllFilter<QLineEdit>(Edit, &Edit);
}

void SelectAllOnClick(QPlainTextEdit& Edit) {
    new TSelectAllFilter<QPlainTextEdit>(Edit, Edit.viewport());
}
