// The program's entry: everything happens in `run`.

#include "apps/desktop/config/embedded_assets.hpp"
#include "apps/desktop/host/run.hpp"
#include "apps/desktop/shell/gtk_shell.hpp"

int main(int argc, char** argv) {
  velmora::run(argc, argv, velmora::embedded_asset_table(), velmora::run_gtk_shell);
}
