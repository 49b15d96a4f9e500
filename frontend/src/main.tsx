import { followInterfaceLanguage } from "./i18n/documentLanguage";
import { preapplyTheme } from "./theme/preapplyTheme";
import { bootstrap } from "./shell/bootstrap";
import "./theme/theme.css";

preapplyTheme();
followInterfaceLanguage();
void bootstrap(document.getElementById("root")!);
