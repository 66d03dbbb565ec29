#pragma once

class Office;
class PbxServer;
class VoiceTokenBook;

// The office's REST API on the simulated PBX: profile, voice token, presence and push registration,
// alerts, incoming and current calls with their actions, console, phonebook and voicemail. Every route
// first answers a failure it has been told to give (PbxServer::failures()), then asks for a valid bearer
// token (401 without one), then lets the office do the work; a refusal of the office is answered with
// its status and the body {"code", "detail"}.
//
// Device enrolment, token refresh and unlinking are the PBX server's own routes.
class OfficeApi {
public:
    // Adds the routes to `pbx`; `office` and `voiceTokens` must outlive it.
    static void install(PbxServer& pbx, Office& office, VoiceTokenBook& voiceTokens);
};
