import { Clock3, FileImage, FileText, LayoutGrid, Settings, type LucideIcon } from "lucide-react";
import type { MouseEvent } from "react";
import { NavLink } from "react-router";
import { openUrl } from "../bridge";
import { shellOpen } from "../hostPlugins";
import { mergeClassNames } from "../ui/mergeClassNames";

export const WEBSITE_URL = "https://vellumorix.com/";

interface NavItem {
  to: string;
  label: string;
  icon: LucideIcon;
}

const WORKSPACE_NAV_ITEMS: NavItem[] = [
  { to: "/workspace/images", label: "Images", icon: FileImage },
  { to: "/workspace/pdf", label: "PDF", icon: FileText },
];

// The same look whether current or not: headers only group the items below them.
const NAV_HEADER_CLASS =
  "flex h-7 items-center gap-1.5 rounded-md px-2 text-[11px] font-semibold uppercase tracking-[0.12em] text-sidebar-foreground/50 transition-colors hover:bg-sidebar-accent hover:text-sidebar-foreground";

const NAV_ITEM_CLASS =
  "flex h-8 items-center gap-2 rounded-md pl-[23px] pr-2.5 text-xs font-medium leading-4 transition-colors";

// The host's shell opener first; only when it fails, a new browsing context, which the host also
// hands to the desktop's browser.
async function openWebsite(event: MouseEvent<HTMLAnchorElement>): Promise<void> {
  event.preventDefault();
  try {
    await shellOpen(WEBSITE_URL);
  } catch {
    await openUrl(WEBSITE_URL);
  }
}

function NavHeader({ to, label, icon: Icon }: NavItem) {
  return (
    <NavLink to={to} className={NAV_HEADER_CLASS}>
      <Icon className="size-3" />
      {label}
    </NavLink>
  );
}

export function Sidebar() {
  return (
    <aside className="flex h-full w-56 shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground">
      <div className="flex h-14 items-center border-b border-sidebar-border px-4">
        <a
          href={WEBSITE_URL}
          target="_blank"
          rel="noreferrer"
          onClick={(event) => void openWebsite(event)}
          className="-m-1 flex min-w-0 items-center gap-3 rounded-lg p-1 transition-colors hover:bg-sidebar-accent/70 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-sidebar-ring"
        >
          <span className="flex size-8 shrink-0 items-center justify-center">
            <img
              src="/brand-logo.png"
              alt="Vellumorix"
              className="size-8 rounded-lg object-contain shadow-sm dark:hidden"
            />
            <img
              src="/brand-logo-dark.png"
              alt=""
              aria-hidden="true"
              className="hidden size-8 rounded-lg object-contain shadow-sm dark:block"
            />
          </span>
          <span className="min-w-0 truncate text-base font-semibold leading-6 tracking-tight text-sidebar-foreground">
            Vellumorix
          </span>
        </a>
      </div>
      <nav className="flex flex-1 flex-col gap-5 px-3 py-4">
        <div>
          <NavHeader to="/workspace/images" label="Workspace" icon={LayoutGrid} />
          <div className="mt-2 flex flex-col gap-1">
            {WORKSPACE_NAV_ITEMS.map(({ to, label, icon: Icon }) => (
              <NavLink
                key={to}
                to={to}
                className={({ isActive }) =>
                  mergeClassNames(
                    NAV_ITEM_CLASS,
                    isActive
                      ? "bg-sidebar-accent text-sidebar-accent-foreground"
                      : "text-sidebar-foreground/65 hover:bg-sidebar-accent hover:text-sidebar-foreground",
                  )
                }
              >
                <Icon className="size-3.5" />
                {label}
              </NavLink>
            ))}
          </div>
        </div>
        <NavHeader to="/history" label="History" icon={Clock3} />
        <NavHeader to="/settings" label="Settings" icon={Settings} />
      </nav>
    </aside>
  );
}
