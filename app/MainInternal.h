// What the main form's sources share beside the form's own header.
#pragma once

// The ini file section of the subscription list and the thumbnail size.
inline constexpr char kSubscriptionsSection[] = "Subscriptions";
