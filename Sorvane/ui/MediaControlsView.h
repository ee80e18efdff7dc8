#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace sorvane {

class ConverterModel;
class LabelledPicker;
class PlainLabel;

// The audio and video section of the options card. Every control shows one field of the model's media
// options and writes only that field back, and only when the user changes it; which controls are shown
// follows the chosen format, the batch and the current options on every refresh. The controls are built once
// and shown or hidden, so an open list or the keyboard focus survives a progress report.
class MediaControlsView final : public QWidget {
    Q_OBJECT

public:
    explicit MediaControlsView(ConverterModel& model, QWidget* parent = nullptr);
    ~MediaControlsView() override;

    // Shows the model's current values.
    void refresh();

    // The visible controls, top to bottom, each by its title or text.
    QStringList shownItems() const;

    LabelledPicker& videoCodecPicker() const;
    LabelledPicker& videoResolutionPicker() const;
    LabelledPicker& videoBitRatePicker() const;
    LabelledPicker& videoAudioBitRatePicker() const;
    LabelledPicker& audioBitRatePicker() const;
    LabelledPicker& sampleRatePicker() const;
    LabelledPicker& channelsPicker() const;
    LabelledPicker& bitDepthPicker() const;
    QCheckBox& includeAudioToggle() const;
    QCheckBox& variableBitRateToggle() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    template <typename Change>
    void writeMediaOptions(Change change);
    void recolour();

    ConverterModel& m_model;
    LabelledPicker* m_videoCodec;
    LabelledPicker* m_videoResolution;
    PlainLabel* m_proResNote;
    LabelledPicker* m_videoBitRate;
    PlainLabel* m_videoBitRateNote;
    QCheckBox* m_includeAudio;
    LabelledPicker* m_videoAudioBitRate;
    PlainLabel* m_videoAudioNote;
    QWidget* m_exportAudio;
    QLabel* m_exportAudioIcon;
    LabelledPicker* m_audioBitRate;
    QCheckBox* m_variableBitRate;
    LabelledPicker* m_sampleRate;
    LabelledPicker* m_channels;
    LabelledPicker* m_bitDepth;
    PlainLabel* m_fullDuration;
};

} // namespace sorvane
