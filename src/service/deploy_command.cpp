/*
 * Runs the deploy command: loads the API key, announces the archive, then returns whatever
 * upload_and_report gives.
 */
#include "service/deploy_command.h"

#include "credentials/key_access.h"
#include "service/deploy_upload.h"

namespace rirederud::service {

ExitStatus deploy_function(Context& context, const DeployOptions& options) {
  auto config = credentials::load_key_file(context);
  if (!config) return ExitStatus::failed;
  context.out << "\n\tDeploying function " << options.zip_file << '\n';
  // Flushed so that the announcement is out before the upload and its progress bar write anything.
  context.out.flush();
  return upload_and_report(context, config->api_key, options.zip_file, options.wait);
}

}  // namespace rirederud::service
