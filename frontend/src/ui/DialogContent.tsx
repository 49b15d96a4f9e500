import * as Dialog from "@radix-ui/react-dialog";
import type { ComponentPropsWithoutRef } from "react";
import { PopupLayer } from "./popupLayer";
import { useOpenerFocus } from "./useOpenerFocus";

/**
 * A dialog's content that gives the focus back to whatever opened it. Its
 * menus and lists are drawn on the body, beside the dialog.
 */
export function DialogContent({ onOpenAutoFocus, onCloseAutoFocus, children, ...props }: ComponentPropsWithoutRef<typeof Dialog.Content>) {
  const openerFocus = useOpenerFocus();
  return (
    <Dialog.Content
      {...props}
      onOpenAutoFocus={(event) => {
        openerFocus.onOpenAutoFocus(event);
        onOpenAutoFocus?.(event);
      }}
      onCloseAutoFocus={(event) => {
        onCloseAutoFocus?.(event);
        if (!event.defaultPrevented) openerFocus.onCloseAutoFocus(event);
      }}
    >
      <PopupLayer.Provider value={null}>{children}</PopupLayer.Provider>
    </Dialog.Content>
  );
}
