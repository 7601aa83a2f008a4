#include "features/chat/providers/cron_session_workspace_dir_provider.h"

ORVANTA_PROVIDER(StateProvider<CronSessionWorkspaceDirs>, cronSessionWorkspaceDirProvider)
