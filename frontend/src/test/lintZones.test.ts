// @vitest-environment node
import { ESLint } from "eslint";
import { fileURLToPath } from "node:url";

const frontend = fileURLToPath(new URL("../..", import.meta.url));
const eslint = new ESLint({ cwd: frontend });

async function problems(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${frontend}/${file}` });
  return result!.messages.filter((m) => m.ruleId === "no-restricted-imports").map((m) => m.message);
}

// Loading the configuration and its plugins takes seconds, more on a busy machine.
describe("lint zones", { timeout: 120_000 }, () => {
  it.each([
    ["src/stores/x.ts", 'import { Button } from "../ui/Button";'],
    ["src/bridge/x.ts", 'import { showToast } from "../notices/toasts";'],
    ["src/api/x.ts", 'import { toast } from "sonner";'],
    ["src/domain/x.ts", 'import { DocumentBody } from "../workspace/text/DocumentBody";'],
  ])("%s may not import views or toasts: %s", async (file, line) => {
    expect(await problems(file, `${line}\nexport const used = 1;\n`)).toHaveLength(1);
  });

  it.each([
    ["src/stores/x.ts", 'import { backendApi } from "../api";'],
    ["src/api/x.ts", 'import { settingsApi } from "./settings";'],
    ["src/workspace/x.tsx", 'import { showToast } from "../notices/toasts";'],
  ])("%s may import %s", async (file, line) => {
    expect(await problems(file, `${line}\nexport const used = 1;\n`)).toEqual([]);
  });
});
