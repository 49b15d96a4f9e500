import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import "../i18n/i18n";
import { useDocumentStore } from "../stores/documentStore";
import { useProjectStore } from "../stores/projectStore";
import { stubBackend } from "../test/fakeBackend";
import { jsonResponse } from "../test/fakeFetch";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { CredentialStoreNotice } from "./CredentialStoreNotice";

restoreWorkspaceStoresAfterEach();

describe("CredentialStoreNotice", () => {
  it("says what to repair, and trying again loads the projects, which ends it once the store answers", async () => {
    useProjectStore.setState({ credentialStoreUnavailable: true });
    let answers = false;
    const api = stubBackend({
      "GET /projects": () =>
        answers
          ? jsonResponse([])
          : jsonResponse({ detail: "no keyring", error_code: "CREDENTIAL_STORE_UNAVAILABLE" }, 503),
    });
    render(<CredentialStoreNotice />);
    expect(screen.getByRole("alert")).toHaveTextContent("The system credential store could not be accessed");
    const tryAgain = screen.getByRole("button", { name: "Try again" });

    await userEvent.click(tryAgain);
    await waitFor(() => expect(api.calls()).toEqual(["GET /projects"]));
    await waitFor(() => expect(tryAgain).toBeEnabled());
    expect(useProjectStore.getState().credentialStoreUnavailable).toBe(true);

    answers = true;
    await userEvent.click(tryAgain);
    await waitFor(() => expect(useProjectStore.getState().credentialStoreUnavailable).toBe(false));
  });

  it("repeats an opening the store refused, with the text the user gave, rather than asking for it again", async () => {
    let answers = false;
    const api = stubBackend({
      "POST /documents/paste": () =>
        answers
          ? jsonResponse({ id: "d1", text: "Dear Anna", filename: null, mime_type: "text/plain", char_count: 9, status: "uploaded" })
          : jsonResponse({ detail: "no keyring", error_code: "CREDENTIAL_STORE_UNAVAILABLE" }, 503),
      "GET /projects": () => jsonResponse([]),
    });
    await useDocumentStore.getState().pasteText("Dear Anna");
    render(<CredentialStoreNotice />);

    answers = true;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(useDocumentStore.getState()).toMatchObject({ id: "d1", status: "loaded", failedOnCredentialStore: false }));
    expect(api.calls().filter((call) => call === "POST /documents/paste")).toHaveLength(2);
  });
});
