import * as Select from "@radix-ui/react-select";
import { ChevronDown } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { ProfileSelectMenu } from "../../../profiles/ProfileSelectMenu";
import { useProfileSelect } from "../../../profiles/useProfileSelect";
import { Spinner } from "../../../ui/Spinner";
import { Tip } from "../Tip";

/**
 * The saved detection setup as a profile or preset; choosing one applies it.
 * The review's own threshold and filters play no part in what it shows.
 */
export const ProfileSelect = memo(function ProfileSelect() {
  const { t } = useTranslation();
  const { profiles, selection, text, busy, choose } = useProfileSelect();

  return (
    <Select.Root value={selection.value} onValueChange={(value) => void choose(value)} disabled={busy}>
      <Tip content={t("toolbar.profileSelect")}>
        <Select.Trigger className="tavrin-button tavrin-profile-trigger" data-variant="outline" data-size="sm" data-tour="toolbar-profile" aria-label={t("toolbar.profileSelect")}>
          <Select.Value>{text}</Select.Value>
          <Select.Icon>{busy ? <Spinner size={14} /> : <ChevronDown size={14} aria-hidden />}</Select.Icon>
        </Select.Trigger>
      </Tip>
      <ProfileSelectMenu profiles={profiles} className="tavrin-review-menu" />
    </Select.Root>
  );
});
