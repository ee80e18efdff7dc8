#pragma once

#include "ui/Card.h"

class QCheckBox;
class QLineEdit;
class QSlider;

namespace sorvane {

class ChoicePicker;
class ConverterModel;
class LabelledPicker;
class MediaControlsView;
class PlainLabel;
class SectionHeading;

// The "CONVERT TO" card: the output format and only the options that apply to it and to the listed files.
// Its items are built once and shown or hidden as the model changes; a field keeps its caret and focus while
// the model publishes, and a control writes the model only when the user changes it.
class OptionsCard final : public QWidget {
    Q_OBJECT

public:
    static constexpr int leastHeight = 220;

    explicit OptionsCard(ConverterModel& model, QWidget* parent = nullptr);
    ~OptionsCard() override;

    void refresh();

    // The visible items, top to bottom, each by its title, text or placeholder.
    QStringList shownItems() const;

    ChoicePicker& formatPicker() const;
    MediaControlsView& mediaControls() const;
    QSlider& qualitySlider() const;
    PlainLabel& qualityPercentage() const;
    LabelledPicker& resolutionPicker() const;
    QLineEdit& pagesField() const;
    LabelledPicker& wordModePicker() const;
    QCheckBox& recognizeToggle() const;
    QLineEdit& passwordField() const;

private:
    ConverterModel& m_model;
    Card* m_card;
    SectionHeading* m_heading;
    PlainLabel* m_noCommonFormat;
    ChoicePicker* m_format;
    MediaControlsView* m_media;
    QWidget* m_qualityRow;
    PlainLabel* m_qualityPercentage;
    QSlider* m_quality;
    LabelledPicker* m_resolution;
    QLineEdit* m_pages;
    PlainLabel* m_pagesNote;
    LabelledPicker* m_wordMode;
    PlainLabel* m_wordModeNote;
    QCheckBox* m_recognize;
    PlainLabel* m_recognizeNote;
    QLineEdit* m_password;
    PlainLabel* m_transparencyNote;
    PlainLabel* m_layoutNote;
};

} // namespace sorvane
