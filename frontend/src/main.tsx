import "./i18n/i18n";
import { preapplyTheme } from "./theme/preapplyTheme";
import { bootstrap } from "./shell/bootstrap";
import "./theme/theme.css";

preapplyTheme();
void bootstrap(document.getElementById("root")!);
