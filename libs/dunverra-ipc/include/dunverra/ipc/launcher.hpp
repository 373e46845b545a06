// The launcher's command contract, whole: the backend interface, the command
// table, the request and answer records and the settings file.
#pragma once

#include "dunverra/ipc/launcher/api.hpp"
#include "dunverra/ipc/launcher/commands.hpp"
#include "dunverra/ipc/launcher/feed_records.hpp"
#include "dunverra/ipc/launcher/requests.hpp"
#include "dunverra/ipc/launcher/settings_file.hpp"
#include "dunverra/ipc/launcher/state_records.hpp"
