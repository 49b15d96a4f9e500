import { ClipboardPaste } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useDocumentStore } from "../../stores/documentStore";
import { Button } from "../../ui/Button";
import { Spinner } from "../../ui/Spinner";

/** From this length on (UTF-16 code units) the user is told that processing may take longer. */
export const LARGE_PASTE_CHARACTERS = 100_000;

/** Text typed or pasted, loaded as a new document without the blanks around it. */
export function PasteArea() {
  const { t } = useTranslation();
  const [text, setText] = useState("");
  const loading = useDocumentStore((state) => state.status === "loading");
  const trimmed = text.trim();

  const load = async () => {
    if (trimmed === "") return;
    await useDocumentStore.getState().pasteText(trimmed);
  };

  return (
    <div className="tavrin-paste">
      <textarea
        className="tavrin-paste__field"
        placeholder={t("upload.pasteHint")}
        aria-label={t("upload.pasteHint")}
        value={text}
        onChange={(event) => setText(event.target.value)}
        disabled={loading}
        autoFocus
        data-testid="paste-field"
      />
      {text.length > LARGE_PASTE_CHARACTERS && (
        <p className="tavrin-paste__warning" role="status">
          {t("upload.largeTextWarning")}
        </p>
      )}
      <div className="tavrin-paste__row">
        <span className="tavrin-paste__count">{t("upload.charCount", { count: text.length })}</span>
        <Button disabled={trimmed === "" || loading} onClick={() => void load()}>
          {loading ? <Spinner size={16} /> : <ClipboardPaste size={16} aria-hidden />}
          {t("upload.loadText")}
        </Button>
      </div>
    </div>
  );
}
