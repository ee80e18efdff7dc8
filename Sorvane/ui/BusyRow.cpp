/*
 * Lays out a spinner, the status text and a Cancel button on one card, hands a click to the model,
 * and reads the status anew only when refresh() is called, since it connects to none of the
 * model's signals.
 */
#include "ui/BusyRow.h"

#include "ui/Card.h"
#include "ui/PlainLabel.h"
#include "ui/Spinner.h"
#include "workflow/ConverterModel.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

// The model is held by reference, so it must outlive this row.
BusyRow::BusyRow(ConverterModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_spinner(new Spinner)
    , m_status(new PlainLabel(QString(), {.pixels = 14, .weight = QFont::Medium}))
    , m_cancel(new QPushButton(QStringLiteral("Cancel")))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Card(Card::panelRowLook());
    panel->contentLayout()->setSpacing(12);
    outer->addWidget(panel);
    panel->contentLayout()->addWidget(m_spinner);
    // The stretch of 1 gives the label the spare width and keeps Cancel at the far end.
    panel->contentLayout()->addWidget(m_status, 1);
    panel->contentLayout()->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancel(); });
    refresh();
}

BusyRow::~BusyRow() = default;

void BusyRow::refresh()
{
    m_status->showText(m_model.status());
}

PlainLabel& BusyRow::status() const
{
    return *m_status;
}

QPushButton& BusyRow::cancelButton() const
{
    return *m_cancel;
}

} // namespace sorvane
