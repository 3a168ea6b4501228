// What the main form's sources share beside the form's own header.
#pragma once

// The ini file section of the subscription list and the thumbnail size.
inline constexpr char kSubscriptionsSection[] = "Subscriptions";

class THttpCli;
// A response with a Location header that the client goes on to follow: its body is
// the server's notice, not the document asked for.
bool IsFollowedRelocation(const THttpCli* http);
