#include "ui/EstimateObserver.h"

#include "workflow/ConverterModel.h"

#include <utility>

namespace sorvane {

EstimateObserver::EstimateObserver(ConverterModel& model)
    : m_model(model)
    , m_seen(optionsOf(model))
{
}

EstimateObserver::Options EstimateObserver::optionsOf(const ConverterModel& model)
{
    return {model.format(), model.quality(), model.dpi(), model.pages(), model.wordMode(), model.recognizeText(),
        model.password(), model.mediaOptions()};
}

void EstimateObserver::look()
{
    const Options now = optionsOf(m_model);
    // Taken first: a refresh may publish again, and the next look must start from what was seen here.
    const Options before = std::exchange(m_seen, now);
    const int changes = (now.format != before.format) + (now.quality != before.quality) + (now.dpi != before.dpi)
        + (now.pages != before.pages) + (now.wordMode != before.wordMode)
        + (now.recognizeText != before.recognizeText) + (now.password != before.password)
        + (now.mediaOptions != before.mediaOptions);
    // One request per value that changed, as each value's own observer would make it.
    for (int i = 0; i < changes; ++i) {
        ++m_requests;
        m_model.refreshEstimate();
    }
}

std::int64_t EstimateObserver::requestCount() const
{
    return m_requests;
}

} // namespace sorvane
