// The demo documents the service answers with when a test set none: our own
// fictional news and community figures, French first with English beside.
#pragma once

#include <string>

#include "service/service_state.hpp"

namespace korvendil::test_service {

// The news document; its images lie under `origin`.
ServedFile demo_news_document(const std::string& origin);

// The community document: every feature on, a few games' ratings, rankings.
ServedFile demo_community_document();

}  // namespace korvendil::test_service
