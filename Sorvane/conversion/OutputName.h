#pragma once

#include <QString>

#include <functional>

// The names outputs are published under: the original's stem with the format's extension, and when that is
// taken, " (1)" to " (9999)" before the extension. Every road that publishes (documents and pictures as well
// as audio and video) takes its free name here, so that they count alike.
namespace sorvane::OutputName {

// The highest counter tried: " (1)" to " (9999)".
inline constexpr int highestCounter = 9999;

// Candidate 0 is the stem with the extension ("clip.mp4"), candidate n the stem with " (n)" before it
// ("clip (2).mp4"). An empty extension gives no dot.
QString candidate(const QString& stem, const QString& extension, int counter);

// Offers the candidates in order until `claim` answers that it took one (true), and answers that name.
// `claim` answers false for a name that is taken and throws for anything else. Throws the ConversionError
// "Could not find a free output name. Choose another folder." when every candidate is taken.
QString claimFree(const QString& stem, const QString& extension, const std::function<bool(const QString& name)>& claim);

} // namespace sorvane::OutputName
